#pragma once
// Why the central database could not be reached or written, in words for the operator:
// "central database postgresql://line4@db.factory/records: password authentication failed
// for user "line4"". Texts never hold a password: URLs in them are masked.
#include <stdexcept>
#include <string>

namespace KelmorToolSet {

class CentralError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace KelmorToolSet
