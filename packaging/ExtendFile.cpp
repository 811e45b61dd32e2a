#include "ExtendFile.h"

#include <exception>
#include <utility>

#include "OutputFile.h"
#include "upgradefile/ByteBuffer.h"
#include "upgradefile/FileErrors.h"
#include "upgradefile/Rs232Header.h"

namespace KelmorToolSet {

namespace {

const char kBlank[] = "BLANK_";
const char kHardwareVersion[] = "00000000102";
const char kSubVersion[] = "001";
const char kExtendType[] = "Extend";

constexpr std::size_t kManuDesCut = 6;
constexpr std::size_t kMachineDesCut = 9;
constexpr std::size_t kFlashWordCut = 10;

}  // namespace

ExtendTexts ExtendTextsFrom(const ConfigWords& config, std::size_t flashWord, const std::string& defaultFlash,
                            const std::string& reserved)
{
    if (!config.opened)
        return {kBlank, kBlank, defaultFlash, reserved};
    return {config.Word(1, kManuDesCut), config.Word(2, kMachineDesCut), config.Word(flashWord, kFlashWordCut),
            reserved};
}

std::string WriteExtendFile(const std::string& payloadPath, const ExtendTexts& texts,
                            const std::string& outputPath, ByteBuffer& written)
{
    try {
        Rs232Header record;
        // Read raw rather than through LoadFile: a payload that happens to be an upgrade
        // file itself must still be packaged whole, header included.
        if (!ReadWholeFile(payloadPath, record.Data))
            return "Cannot read " + payloadPath + ". Nothing was packaged.";
        record.SetHeader(texts.manuDes, texts.machineDes, kHardwareVersion, texts.softwareVer, kSubVersion,
                         kExtendType, texts.reserved);
        ByteBuffer image = record.BuildImage();
        // The file layer's own text (GBK); the front ends convert it for display.
        if (!ReplaceWithNewFile(outputPath, image))
            return kCannotWriteFileGbk;
        written = std::move(image);
    } catch (const std::exception& e) {
        return std::string("Packaging failed: ") + e.what();
    }
    return std::string();
}

}  // namespace KelmorToolSet
