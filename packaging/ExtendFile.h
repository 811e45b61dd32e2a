#pragma once
// The "Extend" upgrade file every packaging writes: raw bytes for a fixed flash address,
// which the software version names as eight hex digits (FA, then the 24-bit address).
#include <cstddef>
#include <string>

#include "ConfigWords.h"
#include "upgradefile/ByteBuffer.h"

namespace KelmorToolSet {

struct ExtendTexts {
    std::string manuDes;
    std::string machineDes;
    std::string softwareVer;  // the flash word
    std::string reserved;
};

// Header texts from a configuration file: words 1 and 2 name the maker and the machine,
// word `flashWord` the flash address. A file that did not open gives "BLANK_" twice and
// `defaultFlash`; texts are cut to 6, 9 and 10 characters.
ExtendTexts ExtendTextsFrom(const ConfigWords& config, std::size_t flashWord, const std::string& defaultFlash,
                            const std::string& reserved);

// Writes `outputPath` with the whole of `payloadPath` as payload, byte for byte, as a new file
// that replaces whatever had the name (OutputFile.h): nothing planted there is written
// through. `written` takes the file's bytes, so that what is sent is what was written, not
// what the path holds later. Returns the empty text on success, else what to tell the
// operator. Never throws.
std::string WriteExtendFile(const std::string& payloadPath, const ExtendTexts& texts,
                            const std::string& outputPath, ByteBuffer& written);

}  // namespace KelmorToolSet
