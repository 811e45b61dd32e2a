#include "AddUpgradeFile.h"

#include <exception>
#include <new>
#include <utility>

#include "FileErrors.h"
#include "UpgradePackage.h"

namespace KelmorToolSet {

const char* const kOpenRs232Error = "Open Rs232 Error";
const char* const kLoadPackageError = "Load Package Error";

namespace {

// One reading's failure: the exact text the window shows, and the reason a person is told.
struct Failure {
    std::string message;
    std::string reason;
    bool conclusive = false;
};

Failure FailureOf(std::exception_ptr thrown)
{
    Failure failure;
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc& e) {
        failure.message = e.what();
        failure.reason = "too large to load (out of memory)";
        failure.conclusive = true;
    } catch (const std::exception& e) {
        failure.message = e.what();
        const auto* detail = dynamic_cast<const FileDetail*>(&e);
        failure.reason = detail && !detail->Reason().empty() ? detail->Reason() : failure.message;
        failure.conclusive = detail ? detail->Conclusive() : true;
    } catch (...) {
        failure.message = "unknown error";
        failure.reason = failure.message;
        failure.conclusive = true;
    }
    return failure;
}

// Which reading's reason fits the file: the one that recognised it (or could not read it at
// all), else the kind its name claims.
std::string ReasonFor(const std::string& path, const Failure& file, const Failure& package)
{
    if (file.conclusive)
        return file.reason;
    if (package.conclusive)
        return package.reason;
    return path.find(".pck") != std::string::npos ? package.reason : file.reason;
}

}  // namespace

AddResult AddUpgradeFile(UpgradeList& list, const std::string& path)
{
    AddResult result;
    Failure file;
    try {
        result.index = list.Add(path);
        return result;
    } catch (...) {
        file = FailureOf(std::current_exception());
    }

    Failure package;
    try {
        // A package with no entries fails silently.
        result.index = LoadPackage(path, list) ? 0 : -1;
        result.fromPackage = true;
        if (!result.Added())
            result.reason = "the package holds no entries";
        return result;
    } catch (...) {
        package = FailureOf(std::current_exception());
    }

    // The package's error is shown only when the path names a package (anywhere in it).
    if (path.find(".pck") != std::string::npos) {
        result.caption = kLoadPackageError;
        result.message = package.message;
    } else {
        result.caption = kOpenRs232Error;
        result.message = file.message;
    }
    result.reason = ReasonFor(path, file, package);
    result.index = -1;
    return result;
}

AddResult AddUpgradeImage(UpgradeList& list, const std::string& path, ByteBuffer image)
{
    AddResult result;
    try {
        result.index = list.AddImage(path, std::move(image));
        return result;
    } catch (...) {
        const Failure file = FailureOf(std::current_exception());
        result.caption = kOpenRs232Error;
        result.message = file.message;
        result.reason = file.reason;
    }
    return result;
}

}  // namespace KelmorToolSet
