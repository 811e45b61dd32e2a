#include "TrackedFileOf.h"

#include "records/Sha256.h"

namespace KelmorToolSet {

TrackedFile TrackedFileOf(const std::string& path, const AddResult& added)
{
    TrackedFile file;
    file.path = path;
    file.sha256 = Sha256::FileHex(path);
    file.isPackage = added.fromPackage;
    return file;
}

}  // namespace KelmorToolSet
