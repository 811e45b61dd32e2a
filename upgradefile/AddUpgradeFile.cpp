#include "AddUpgradeFile.h"

#include <exception>

#include "UpgradePackage.h"

namespace KelmorToolSet {

const char* const kOpenRs232Error = "Open Rs232 Error";
const char* const kLoadPackageError = "Load Package Error";

namespace {

std::string MessageOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

AddResult AddUpgradeFile(UpgradeList& list, const std::string& path)
{
    AddResult result;
    std::string fileMessage;
    try {
        result.index = list.Add(path);
        return result;
    } catch (...) {
        fileMessage = MessageOf(std::current_exception());
    }

    std::string packageMessage;
    try {
        // A package with no entries fails silently.
        result.index = LoadPackage(path, list) ? 0 : -1;
        result.fromPackage = true;
        return result;
    } catch (...) {
        packageMessage = MessageOf(std::current_exception());
    }

    // The package's error is shown only when the path names a package (anywhere in it).
    if (path.find(".pck") != std::string::npos) {
        result.caption = kLoadPackageError;
        result.message = packageMessage;
    } else {
        result.caption = kOpenRs232Error;
        result.message = fileMessage;
    }
    result.index = -1;
    return result;
}

}  // namespace KelmorToolSet
