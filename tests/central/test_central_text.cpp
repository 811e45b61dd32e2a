// What the central client shows and sends as text: URLs with their passwords masked in
// every form libpq accepts, and receiver texts made acceptable to the server.
#include <gtest/gtest.h>

#include "central/CentralUrl.h"
#include "central/Utf8Text.h"

using namespace KelmorToolSet;

TEST(CentralText, PasswordsAreMaskedInEveryUrlForm)
{
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://line4@db.factory/records", "postgresql://line4@db.factory/records"},
        {"postgresql://line4:s3cr%40t@db.factory:5433/records", "postgresql://line4:***@db.factory:5433/records"},
        {"postgres://line4:pw@/records?host=/run/pg", "postgres://line4:***@/records?host=/run/pg"},
        {"postgresql://db.factory:5432/records", "postgresql://db.factory:5432/records"},
        {"postgresql:///records?host=/tmp&password=pw&user=u", "postgresql:///records?host=/tmp&password=***&user=u"},
        {"postgresql://u@h/db?sslmode=require&password=a=b", "postgresql://u@h/db?sslmode=require&password=***"},
        {"host=db user=line4 password=s3cret dbname=records", "host=db user=line4 password=*** dbname=records"},
        {"host=db password = 'it\\'s x' dbname=records", "host=db password = *** dbname=records"},
        {"host=db oldpassword=x dbname=r", "host=db oldpassword=x dbname=r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskPassword(c.url), c.shown) << c.url;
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
