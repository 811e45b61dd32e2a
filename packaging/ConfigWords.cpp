/*
 * Reads a fixed number of leading words from a configuration file and hands them out by 1-based
 * number, cut to a length.
 */
#include "ConfigWords.h"

#include <filesystem>
#include <fstream>
#include <locale>

namespace KelmorToolSet {

std::string ConfigWords::Word(std::size_t n, std::size_t maxLength) const
{
    if (n == 0 || n > words.size())
        return std::string();
    return words[n - 1].substr(0, maxLength);
}

ConfigWords ReadConfigWords(const std::string& path, std::size_t count)
{
    ConfigWords config;
    // Sized before the open, so a missing or short file still gives `count` entries, the unread
    // ones empty.
    config.words.resize(count);
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (!in)
        return config;
    config.opened = true;
    // White space is the C locale's, whatever locale the window set up.
    in.imbue(std::locale::classic());
    for (std::string& word : config.words)
        if (!(in >> word))
            break;
    return config;
}

}  // namespace KelmorToolSet
