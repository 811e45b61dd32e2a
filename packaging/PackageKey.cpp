/*
 * Packages a key file by making working copies, running the external converter on them and
 * wrapping what it wrote in an upgrade file. Each step runs only if the one before left the
 * problem text empty. The payload is therefore the converter's output, not the bytes of the chosen
 * file.
 */
#include "PackageKey.h"

#include "ConfigWords.h"
#include "ExtendFile.h"
#include "KeyConverter.h"
#include "OutputPath.h"
#include "PackagingPlaces.h"
#include "WorkingCopy.h"

namespace KelmorToolSet {

namespace {

// Must not be less than kKeyFlashWord, or the flash address would read as empty.
constexpr std::size_t kKeyConfigWords = 4;
constexpr std::size_t kKeyFlashWord = 4;
const char kKeyDefaultFlash[] = "FA1F0000";  // write-to-address at 0x1F0000
const char kKeyReserved[] = "002";

}  // namespace

PackageResult PackageKey(const std::string& path, const std::string& programDir, const PackagingOptions& options)
{
    const std::string output = Rs232OutputPath(path);
    const PackagingPlaces places = PackagingPlacesFor(programDir);
    // The name "key.bin" must stay the same as the argument RunKeyConverter gives the converter.
    std::string problem = MakeWorkingCopies(path, places.workDir, "keytemp.bin", "key.bin", options.copyPause);
    if (problem.empty())
        problem = RunKeyConverter(places, options.converterTimeout, options.cancel.get());
    PackageResult result;
    if (problem.empty()) {
        const ConfigWords config = ReadConfigWords(FirstHolding(places.configDirs, "config.txt"), kKeyConfigWords);
        problem = WriteExtendFile(InProgramDirectory(places.workDir, kKeyConverterOutput),
                                  ExtendTextsFrom(config, kKeyFlashWord, kKeyDefaultFlash, kKeyReserved), output,
                                  result.image);
    }
    if (!problem.empty())
        return PackagingFailure(output, problem);
    result.written = true;
    result.outputPath = output;
    return result;
}

}  // namespace KelmorToolSet
