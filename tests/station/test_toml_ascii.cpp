// The all-ASCII copy of a job file the TOML parser reads: the same values wherever TOML lets
// text other than ASCII stand, a refusal with its place wherever it does not, and never a
// character other than ASCII handed on, however the quotes fall.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include <optional>
#include <string>
#include <vector>

#include "station/TomlAsciiText.h"

using namespace KelmorToolSet;

namespace {

bool AllAscii(const std::string& text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The document's table, or nothing when the parser refuses it.
std::optional<toml::table> Parsed(const std::string& text)
{
    try {
        return toml::parse(text);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

}  // namespace

TEST(TomlAscii, KeepsEveryStringsValueAndMakesCommentsPlain)
{
    const std::string name = "Linie 4 \xE2\x80\x94 caf\xC3\xA9 \xF0\x9F\x93\xA1";
    struct Case {
        std::string toml;
        std::string value;  // of key "v"
    };
    const std::vector<Case> cases = {
        {"v = \"" + name + "\"", name},
        {"v = \"\"\"\n" + name + "\nline two\"\"\"", name + "\nline two"},
        {"v = 'C:\\Auftr\xC3\xA4ge\\\"S\xC3\xBC" "d\"'", "C:\\Auftr\xC3\xA4ge\\\"S\xC3\xBC" "d\""},
        {"v = '''\n" + name + " ''\\'''''", name + " ''\\''"},
        {"# " + name + "\nv = 'plain' # \xC2\xA1 ' \"", "plain"},
        {"\xEF\xBB\xBFv = \"" + name + "\"", name},
    };
    for (const Case& c : cases) {
        const TomlAsciiText ascii = AsciiToml(c.toml);
        ASSERT_FALSE(ascii.refused) << c.toml << ": " << ascii.why;
        EXPECT_TRUE(AllAscii(ascii.text)) << ascii.text;
        const std::optional<toml::table> parsed = Parsed(ascii.text);
        ASSERT_TRUE(parsed) << c.toml << "\n" << ascii.text;
        EXPECT_EQ((*parsed)["v"].value_or(std::string("?")), c.value) << c.toml << "\n" << ascii.text;
    }
}

TEST(TomlAscii, RefusesWhatTomlNeverAllowsAndHandsOnNothingElseButAscii)
{
    struct Case {
        std::string toml;
        int line, column;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"a = 1\nb = 2 \xC2\xA1", 2, 7, "other than ASCII outside quotes"},
        {"v = \"caf\xC3\"", 1, 9, "not UTF-8"},
        {"v = \"\\\xC3\xA9\"", 1, 6, "a backslash before"},
        {"v = '\xED\xA0\x80'", 1, 6, "not UTF-8"},  // a surrogate's bytes
    };
    for (const Case& c : cases) {
        const TomlAsciiText ascii = AsciiToml(c.toml);
        ASSERT_TRUE(ascii.refused) << c.toml;
        EXPECT_EQ(ascii.refused->line, c.line) << c.toml;
        EXPECT_EQ(ascii.refused->column, c.column) << c.toml;
        EXPECT_NE(ascii.why.find(c.why), std::string::npos) << ascii.why;
        EXPECT_EQ(ascii.text, "");
    }
    // Where the parser's own reading runs past a quote (a bare value, then a string), the
    // text it reads is still all ASCII; it refuses it by itself. Found by fuzzing.
    for (const std::string& toml : {std::string("sha256 = 0\"aaa\xD0\xA0" "aaa\"\n"),
                                   std::string("sha256 = 0") + std::string(2, '\0') + "\"a\xD0\xA0\"\n", std::string("v = 'a\xC3\xA9")}) {
        const TomlAsciiText ascii = AsciiToml(toml);
        ASSERT_FALSE(ascii.refused) << ascii.why;
        EXPECT_TRUE(AllAscii(ascii.text)) << ascii.text;
        EXPECT_FALSE(Parsed(ascii.text)) << ascii.text;
    }
}
