// The user's local application data folder: per user and per PC, as records of this PC's
// ports belong, and never the program's own folder, which an installation cannot write.
#include "../RecordsFolder.h"

#include <cstdlib>

#include "upgradefile/win32/WideText.h"

namespace KelmorToolSet {

std::string DefaultRecordsFolder()
{
    const wchar_t* data = _wgetenv(L"LOCALAPPDATA");
    if (!data || *data == L'\0')
        return std::string();
    return win32::WideToUtf8(data) + "\\upgradetool";
}

}  // namespace KelmorToolSet
