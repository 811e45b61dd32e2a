// What the central client shows and sends as text: URLs with their passwords masked in
// every form libpq accepts, and receiver texts made acceptable to the server.
#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "central/CentralUrl.h"
#include "central/PgOptions.h"
#include "central/Utf8Text.h"

using namespace KelmorToolSet;

namespace {

// What libpq reads from `text`, the options a connection uses.
std::map<std::string, std::string> ReadByLibpq(const std::string& text)
{
    std::string why;
    const std::optional<PgOptions> options = PgOptions::Parse(text, why);
    std::map<std::string, std::string> values;
    for (const char* keyword : {"user", "password", "host", "hostaddr", "port", "dbname", "sslmode", "sslpassword",
                                "application_name", "connect_timeout"})
        if (const auto value = options ? options->Value(keyword) : std::nullopt)
            values[keyword] = *value;
    return values;
}

}  // namespace

TEST(CentralText, PasswordsAreMaskedAsLibpqReadsThem)
{
    const struct {
        const char* url;
        const char* shown;
        const char* secret;  // must not show; nullptr when there is none
    } cases[] = {
        {"postgresql://line4@db.factory/records", "postgresql://line4@db.factory/records", nullptr},
        {"postgresql://line4:s3cr%40t@db.factory:5433/records", "postgresql://line4:***@db.factory:5433/records",
         "s3cr"},
        {"postgres://line4:pw@/records?host=/run/pg", "postgres://line4:***@/records?host=/run/pg", ":pw@"},
        {"postgresql://db.factory:5432/records", "postgresql://db.factory:5432/records", nullptr},
        {"postgresql:///records?host=/tmp&password=pw&user=u", "postgresql://u:***@/records?host=/tmp", "=pw"},
        // The password runs to the '@': a '?' or '&' in it is still the password.
        {"postgresql://line4:pa?ss&w=rd@db.factory/records", "postgresql://line4:***@db.factory/records", "pa?ss"},
        {"postgresql://u:p?x@h1:5433,h2:5434/db?sslmode=require",
         "postgresql://u:***@h1:5433,h2:5434/db?sslmode=require", "p?x"},
        {"postgresql://u@[::1]:5433/db?password=x1y2", "postgresql://u:***@[::1]:5433/db", "x1y2"},
        {"postgresql://u:pw@h/db?sslpassword=k3y-pass", "postgresql://u:***@h/db?sslpassword=***", "k3y-pass"},
        {"host=db user=line4 password=s3cret dbname=records", "user=line4 password=*** dbname=records host=db",
         "s3cret"},
        {"host=db password = 'it\\'s x' dbname=records", "password=*** dbname=records host=db", "it\\'s"},
        {"user=u sslpassword=k3y-pass host=h application_name='a b'", "user=u host=h application_name='a b' sslpassword=***",
         "k3y-pass"},
        // What libpq cannot read shows only what cannot be a secret.
        {"postgresql://u:p%zz@h/db", "postgresql://h/db", "p%zz"},
        {"postgresql://u@h/db?sslmode=require&password=a=b", "postgresql://h/db", "a=b"},
        {"host=db oldpassword=x dbname=r", "(a connection string)", "oldpassword=x"},
        // An unencoded '/' ends libpq's user information early: nothing before the '@' shows.
        {"postgresql://u:p/w@h/db", "postgresql://h/db", "p/w"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string shown = MaskPassword(c.url);
        EXPECT_EQ(shown, c.shown);
        if (c.secret) {
            EXPECT_EQ(shown.find(c.secret), std::string::npos);
        }
        // libpq reads what is shown as it reads the address, passwords aside.
        std::map<std::string, std::string> read = ReadByLibpq(c.url);
        if (read.empty() || shown == AddressWithoutSecrets(c.url))
            continue;
        for (const char* secret : {"password", "sslpassword"})
            if (read.count(secret))
                read[secret] = "***";
        EXPECT_EQ(ReadByLibpq(shown), read);
    }
}

TEST(CentralText, AddressWithoutReadingItShowsNoSecret)
{
    // What a build without a database client shows of every address.
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://line4:pa?ss@db.factory:5433/records?password=x", "postgresql://db.factory:5433/records"},
        {"postgres://u:p/w@h/db", "postgres://h/db"},
        {"postgresql://h1:5432,h2/db?host=/tmp", "postgresql://h1:5432,h2/db"},
        {"postgresql://u:pw@[::1]:5433/db", "postgresql://[::1]:5433/db"},
        {"postgresql://u:pw@h:notaport/db", "postgresql://h/db"},
        {"postgresql://h/db?password=x", "postgresql://h/db"},
        {"host=db password=x", "(a connection string)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AddressWithoutSecrets(c.url), c.shown) << c.url;
}

TEST(CentralText, ReceiverBytesBecomeValidUtf8WithoutNul)
{
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"Upgrade OK!\r\n", "Upgrade OK!\r\n"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1"},
        {std::string("a\0b", 3), "ab"},
        {"\xFF\xFEok", "\xEF\xBF\xBD\xEF\xBF\xBDok"},
        {"\xC3", "\xEF\xBF\xBD"},                             // cut short
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValidUtf8(c.in), c.out);
}
