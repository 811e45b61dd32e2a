#pragma once
// The optional packaging configuration files (config.txt, ddfconfig.txt): white-space
// separated words read from the beginning of the file.
#include <string>
#include <vector>

namespace KelmorToolSet {

struct ConfigWords {
    bool opened = false;             // false: the file is missing or cannot be read
    std::vector<std::string> words;  // exactly the count asked for; a missing word is empty

    // Word n (1-based) cut to its first `maxLength` characters.
    std::string Word(std::size_t n, std::size_t maxLength) const;
};

// Reads the first `count` words of `path`. Never throws for a missing file.
ConfigWords ReadConfigWords(const std::string& path, std::size_t count);

}  // namespace KelmorToolSet
