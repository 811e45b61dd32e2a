#pragma once
// A valid .rs232 upgrade file for tests that send one: an application image whose payload
// byte i is byteAt(i).
#include <cstddef>
#include <functional>
#include <string>

#include "support/TempDir.h"
#include "upgradefile/Rs232Header.h"

namespace testsupport {

inline std::string WriteTestUpgradeFile(const TempDir& dir, const std::string& name, std::size_t size,
                                        const std::function<char(std::size_t)>& byteAt,
                                        const std::string& softwareVersion = "V1")
{
    KelmorToolSet::Rs232Header record;
    record.SetHeader("ACME", "BOX", "HW1", softwareVersion, "001", "APP", "");
    record.Data.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        record.Data[i] = byteAt(i);
    const std::string path = dir.Path(name);
    record.SaveFile(path);
    return path;
}

}  // namespace testsupport
