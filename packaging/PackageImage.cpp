/*
 * Packages a logo or a DDF file through one shared routine, with a table entry for each kind
 * giving the size limit, file names and flash address. The chosen file's size is checked before
 * anything is copied. Then the working copies are made, the configuration is read, and the output
 * is built from the working copy, not from the chosen file. A problem text carries the state
 * between these steps: writing goes ahead only while it is empty.
 */
#include "PackageImage.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "ConfigWords.h"
#include "ExtendFile.h"
#include "OutputPath.h"
#include "PackagingPlaces.h"
#include "WorkingCopy.h"

namespace KelmorToolSet {

const char* const kLogoTooBig = "file size bigger than 18K";
const char* const kDdfTooBig = "file size bigger than 64K";

namespace {

// What tells the logo and the DDF packaging apart.
struct ImageKind {
    std::uintmax_t maxSize;
    const char* tooBig;
    const char* tempName;
    const char* workName;
    const char* configName;
    std::size_t flashWord;
    const char* defaultFlash;
};

const ImageKind kLogo = {18 * 1024, kLogoTooBig, "logotemp.bin", "logo.bin", "config.txt", 5, "FA180000"};
// 65 KiB, not 64, whatever the box says.
const ImageKind kDdf = {65 * 1024, kDdfTooBig, "uptemp.ddf", "up.ddf", "ddfconfig.txt", 3, "FA0C0000"};

// Must cover the largest flashWord above, the logo's 5: a word past this count reads as empty even
// when the file holds it.
constexpr std::size_t kImageConfigWords = 5;

// The size of a file that opens for reading, or -1.
std::intmax_t OpenedFileSize(const std::string& path)
{
    std::error_code error;
    // Opening a directory for reading can succeed on POSIX systems, so it is ruled out first.
    if (std::filesystem::is_directory(std::filesystem::u8path(path), error))
        return -1;
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary | std::ios::ate);
    if (!in)
        return -1;
    // The stream was opened at its end, so the position is the size; a failed tellg() gives -1
    // too.
    return static_cast<std::intmax_t>(in.tellg());
}

PackageResult PackageImage(const ImageKind& kind, const std::string& path, const std::string& programDir,
                           const PackagingOptions& options)
{
    PackageResult result;
    result.outputPath = Rs232OutputPath(path);
    const std::intmax_t size = OpenedFileSize(path);
    if (size < 0) {
        result.message = "Cannot open " + path + ". Nothing was packaged.";
        return result;
    }
    // Negative sizes have returned by now, so the cast cannot turn -1 into a huge number. The
    // limit itself passes: a logo of 18432 bytes is packaged, one of 18433 is refused.
    if (static_cast<std::uintmax_t>(size) > kind.maxSize)
        return PackagingFailure(result.outputPath, kind.tooBig);

    const PackagingPlaces places = PackagingPlacesFor(programDir);
    std::string problem = MakeWorkingCopies(path, places.workDir, kind.tempName, kind.workName, options.copyPause);
    if (problem.empty()) {
        const ConfigWords config = ReadConfigWords(FirstHolding(places.configDirs, kind.configName), kImageConfigWords);
        problem = WriteExtendFile(InProgramDirectory(places.workDir, kind.workName),
                                  ExtendTextsFrom(config, kind.flashWord, kind.defaultFlash, ""),
                                  result.outputPath, result.image);
    }
    if (!problem.empty())
        return PackagingFailure(result.outputPath, problem);
    result.written = true;
    return result;
}

}  // namespace

PackageResult PackageLogo(const std::string& path, const std::string& programDir, const PackagingOptions& options)
{
    return PackageImage(kLogo, path, programDir, options);
}

PackageResult PackageDdf(const std::string& path, const std::string& programDir, const PackagingOptions& options)
{
    return PackageImage(kDdf, path, programDir, options);
}

}  // namespace KelmorToolSet
