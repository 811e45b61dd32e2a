#pragma once
// A package that does not load: the serialization library's exception, with the code and the
// text callers rely on, and what a person is told (FileDetail): "not a package (...)",
// "truncated at byte 1234", "damaged at byte 56 (...)".
#include <string>

#include <boost/archive/archive_exception.hpp>

#include "FileErrors.h"

namespace KelmorToolSet {

class PackageError : public boost::archive::archive_exception, public FileDetail {
public:
    PackageError(exception_code code, const std::string& reason, bool conclusive = false);
};

// The reason for bytes that do not start as a package does.
std::string NotAPackageReason();

}  // namespace KelmorToolSet
