#include "ChosenFile.h"

#include "PackageImage.h"
#include "PackageKey.h"

namespace KelmorToolSet {

namespace {

PackageResult RunPackaging(PackagingKind kind, const std::string& chosenPath, const std::string& programDir,
                           const PackagingOptions& options)
{
    switch (kind) {
    case PackagingKind::Key: return PackageKey(chosenPath, programDir, options);
    case PackagingKind::Logo: return PackageLogo(chosenPath, programDir, options);
    case PackagingKind::Ddf: return PackageDdf(chosenPath, programDir, options);
    case PackagingKind::None: break;
    }
    return PackageResult();
}

}  // namespace

ChosenFileResult PackageChosenFile(const std::string& chosenPath, const std::string& programDir,
                                   const PackagingOptions& options)
{
    ChosenFileResult step;
    step.kind = PackagingFor(chosenPath);
    if (step.kind == PackagingKind::None) {
        step.ready = true;
        step.pathToAdd = chosenPath;
        return step;
    }
    const PackageResult packaged = RunPackaging(step.kind, chosenPath, programDir, options);
    step.ready = packaged.written;
    if (packaged.written) {
        // The file that was written, so the window never adds a different one: its bytes as
        // written, whatever the folder holds by the time they are sent.
        step.pathToAdd = packaged.outputPath;
        step.written = packaged.image;
    } else {
        step.caption = packaged.caption;
        step.message = packaged.message;
    }
    return step;
}

}  // namespace KelmorToolSet
