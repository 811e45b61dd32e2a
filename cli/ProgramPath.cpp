// Where upgradectl was started from: its packaging finds the converter beside it.
#include "Commands.h"

namespace upgradectl {

namespace {
std::string programPath;
}

const std::string& ProgramPath()
{
    return programPath;
}

void SetProgramPath(std::string path)
{
    programPath = std::move(path);
}

}  // namespace upgradectl
