/*
 * Joins the archive library's exception code to a readable reason, so handlers of either base
 * class can catch it.
 */
#include "PackageError.h"

namespace KelmorToolSet {

PackageError::PackageError(exception_code code, const std::string& reason, bool conclusive)
    : boost::archive::archive_exception(code), FileDetail(reason, conclusive)
{
}

std::string NotAPackageReason()
{
    return "not a package (a package starts with the text \"22 serialization::archive\")";
}

}  // namespace KelmorToolSet
