/*
 * Escapes text for script elements in two ways: script source gets a backslash only where "<"
 * begins a closing tag or a comment, while JSON has each "<" replaced, which keeps its meaning
 * because "<" can occur only inside JSON strings.
 */
#include "ReportPageText.h"

#include <cctype>

namespace KelmorToolSet {

namespace {

// `word` must be lower case, as only the text is lowered. `at` may equal the text's size, but
// beyond it the subtraction would wrap.
bool StartsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

}  // namespace

std::string ScriptElementText(std::string_view script)
{
    std::string text;
    text.reserve(script.size() + 64);
    for (std::size_t at = 0; at < script.size(); ++at) {
        text += script[at];
        // The backslash goes after the "<": an escape the script reads as the same character.
        if (script[at] == '<' && (StartsWithIgnoringCase(script, at + 1, "/script") ||
                                  StartsWithIgnoringCase(script, at + 1, "!--")))
            text += '\\';
    }
    return text;
}

std::string JsonElementText(const nlohmann::json& document)
{
    // With the default error handler, dump would throw on invalid UTF-8.
    const std::string json = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string text;
    text.reserve(json.size() + 64);
    for (const char c : json) {
        if (c == '<')
            text += "\\u003c";
        else
            text += c;
    }
    return text;
}

}  // namespace KelmorToolSet
