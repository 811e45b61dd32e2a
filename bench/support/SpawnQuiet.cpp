/*
 * Starts a child with posix_spawn and hands back its pid without waiting, which leaves reaping to
 * the caller; also builds the port part of a command line.
 */
#include "SpawnQuiet.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>

extern char** environ;

namespace bench {

pid_t SpawnQuiet(std::vector<std::string> words)
{
    std::vector<char*> argv;
    // argv points into `words`, the function's own copy, which must stay unchanged until the spawn
    // call returns.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    // The path is used as given, without a PATH search. Failure comes back as the return value,
    // and standard error stays the parent's.
    const int error = posix_spawn(&child, words.front().c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        throw std::runtime_error("cannot start " + words.front());
    return child;
}

std::vector<std::string> PortArguments(const std::vector<std::string>& ports)
{
    std::vector<std::string> words;
    for (const std::string& port : ports) {
        words.push_back("--port");
        words.push_back(port);
    }
    return words;
}

}  // namespace bench
