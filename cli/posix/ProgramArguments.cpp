// POSIX hands main the bytes as typed; on the systems we run on they are UTF-8.
#include "../ProgramArguments.h"

namespace upgradectl {

std::vector<std::string> ProgramArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

}  // namespace upgradectl
