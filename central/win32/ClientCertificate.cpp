#include "../ClientCertificate.h"

#include <windows.h>
#include <shlobj.h>
#include <string>

namespace KelmorToolSet {

bool DefaultClientCertificateExists()
{
    // The same call and code page libpq uses, so the same file is meant.
    char folder[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, folder) != S_OK)
        return false;
    const std::string path = std::string(folder) + "\\postgresql\\postgresql.crt";
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace KelmorToolSet
