/*
 * Fills a result for a step that wrote nothing: `written` stays false and `image` empty by
 * default.
 */
#include "PackageResult.h"

namespace KelmorToolSet {

const char* const kPackagingCaption = "Message";

PackageResult PackagingFailure(const std::string& outputPath, const std::string& message)
{
    PackageResult result;
    result.outputPath = outputPath;
    result.caption = kPackagingCaption;
    result.message = message;
    return result;
}

}  // namespace KelmorToolSet
