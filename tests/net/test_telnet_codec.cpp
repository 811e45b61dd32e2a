// The Telnet framing and the port set-up as bytes only: 0xFF both ways and across every
// possible read boundary, commands taken out of the data, and what the set-up answers to
// the servers it meets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ComPortNegotiation.h"
#include "engine/NetworkPortName.h"
#include "engine/TelnetCodec.h"

namespace KelmorToolSet {
// Failures name the command instead of dumping its bytes.
void PrintTo(const TelnetCommand& command, std::ostream* out)
{
    // Indexed by the numeric value of Kind, so the order here must follow the order of the
    // enumerators.
    const char* kinds[] = {"WILL", "WONT", "DO", "DONT", "SB"};
    *out << kinds[static_cast<int>(command.kind)] << " " << int{command.option};
    // Going through unsigned char prints 0xFF as 255; a signed char would give -1.
    for (unsigned char byte : command.payload)
        *out << " " << int{byte};
}
}  // namespace KelmorToolSet

using namespace KelmorToolSet;
using Kind = TelnetCommand::Kind;
using Outcome = ComPortNegotiation::Outcome;
using namespace std::string_literals;

namespace {

const std::string kIac = "\xff";

// What a whole run of reads produced: Decode appends to both members, so they hold the result of
// all the reads together.
struct Decoded {
    std::string data;
    std::vector<TelnetCommand> commands;
};

// Decodes `bytes` as reads of the given sizes would bring them (the rest in one last read).
Decoded DecodeInReads(const std::string& bytes, const std::vector<std::size_t>& sizes)
{
    // One codec serves all the reads, since a command or a doubled 0xFF cut in two can only be
    // completed from state kept between calls.
    TelnetCodec codec;
    Decoded out;
    std::size_t at = 0;
    for (std::size_t size : sizes) {
        // Limits a read to what is left, so a size beyond the end cannot run past the buffer.
        size = std::min(size, bytes.size() - at);
        codec.Decode(reinterpret_cast<const unsigned char*>(bytes.data()) + at, size, out.data, out.commands);
        at += size;
    }
    // Brings zero bytes when the sizes already cover everything, as the one-byte cuts do, so
    // Decode must also accept an empty read.
    codec.Decode(reinterpret_cast<const unsigned char*>(bytes.data()) + at, bytes.size() - at, out.data,
                 out.commands);
    return out;
}

// The same bytes give the same result however the reads cut them: in one piece, cut once at
// every position, and one byte at a time.
void ExpectDecodedAtEveryCut(const std::string& bytes, const std::string& data,
                             const std::vector<TelnetCommand>& commands)
{
    // The empty list means a single read of everything; the second entry is one read per byte. For
    // three bytes the full set becomes {}, {1,1,1}, {1} and {2}.
    std::vector<std::vector<std::size_t>> cuts{{}, std::vector<std::size_t>(bytes.size(), 1)};
    // Cuts at 0 and at the full length are left out, as they would only add an empty read to the
    // single-read case.
    for (std::size_t at = 1; at < bytes.size(); ++at)
        cuts.push_back({at});
    for (const auto& sizes : cuts) {
        const Decoded out = DecodeInReads(bytes, sizes);
        EXPECT_EQ(out.data, data) << "first read " << (sizes.empty() ? bytes.size() : sizes[0]) << " bytes";
        // The expected commands leave their position unset even where data comes before them, so
        // this comparison covers kind, option and payload; positions have their own test below.
        EXPECT_EQ(out.commands, commands) << "first read " << (sizes.empty() ? bytes.size() : sizes[0]) << " bytes";
    }
}

// The counter is an int because an 8-bit one would wrap after 255 and the loop would not end.
std::string AllByteValues()
{
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    return bytes;
}

// Takes the payload as the decoder should deliver it: without the framing and option byte, and
// with doubled 0xFF already reduced to one.
TelnetCommand Sub(const std::string& payload)
{
    return TelnetCommand{Kind::Subnegotiation, Telnet::kComPortOption, payload};
}

}  // namespace

TEST(TelnetCodec, DecodesDataAndCommandsWhereverTheReadsAreCut)
{
    const struct {
        const char* name;
        // Rows containing a zero byte use the s suffix or an explicit length, as a plain literal
        // would end there. Literals are split after 0xFF where a hex digit follows, because the
        // escape would otherwise swallow it.
        std::string bytes;
        // What remains once commands are removed and each 0xFF pair is reduced to one byte, so
        // sixteen 0xFF bytes leave eight.
        std::string data;
        // In arrival order. In the rate row, 2C is option 44 and the payload is 65 (101) followed
        // by 00 01 C2 00, which is 115200. A subnegotiation cut short by another command is still
        // delivered, ahead of that command.
        std::vector<TelnetCommand> commands;
    } cases[] = {
        {"plain data", "abc\r\n\x11\x13", "abc\r\n\x11\x13", {}},
        {"doubled 0xFF", "a\xff\xff" "b", "a\xff" "b", {}},
        {"0xFF only", std::string(16, '\xff'), std::string(8, '\xff'), {}},
        {"option request mid-data", "ab\xff\xfb\x00"s "cd", "abcd", {{Kind::Will, Telnet::kBinary, {}}}},
        {"every verb", "\xff\xfb\x01\xff\xfc\x02\xff\xfd\x03\xff\xfe\x04", "",
         {{Kind::Will, 1, {}}, {Kind::Wont, 2, {}}, {Kind::Do, 3, {}}, {Kind::Dont, 4, {}}}},
        {"rate answer mid-data", "x\xff\xfa\x2c\x65\x00\x01\xc2\x00\xff\xf0y"s, "xy",
         {Sub(std::string("\x65\x00\x01\xc2\x00", 5))}},
        {"0xFF inside a subnegotiation", "\xff\xfa\x2c\x65\xff\xff\x00\xff\xff\xff\xf0\xff\xff"s, "\xff",
         {Sub(std::string("\x65\xff\x00\xff", 4))}},
        {"no-operation and go-ahead dropped", "a\xff\xf1" "b\xff\xf9" "c", "abc", {}},
        {"subnegotiation ended by another command", "\xff\xfa\x2c\x6b\x00\xff\xfb\x03z"s, "z",
         {Sub(std::string("\x6b\x00", 2)), {Kind::Will, Telnet::kSuppressGoAhead, {}}}},
        {"a server's greeting", "\xff\xfb\x03\xff\xfd\x03\xff\xfb\x01\xff\xfe\x01\xff\xfd\x00\xff\xfb\x00\xff\xfd,"s, "",
         {{Kind::Will, 3, {}}, {Kind::Do, 3, {}}, {Kind::Will, 1, {}}, {Kind::Dont, 1, {}}, {Kind::Do, 0, {}},
          {Kind::Will, 0, {}}, {Kind::Do, 44, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectDecodedAtEveryCut(c.bytes, c.data, c.commands);
    }
}

TEST(TelnetCodec, CommandsKnowHowMuchDataCameBeforeThem)
{
    // The first command follows "ab", so its position is 2. The second follows "abcd" and a
    // doubled 0xFF that counts as one data byte, so its position is 5, not 6.
    const std::string bytes = "ab\xff\xfb\x00"s "cd\xff\xff\xff\xfa\x2c\x70\x03\xff\xf0" "e";
    // Includes both ends, so an empty first read and an empty last read are tried as well.
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const Decoded out = DecodeInReads(bytes, {cut});
        // Stops here on a wrong count, since the next lines index both commands.
        ASSERT_EQ(out.commands.size(), 2u);
        EXPECT_EQ(out.commands[0].at, 2u) << "cut at " << cut;
        EXPECT_EQ(out.commands[1].at, 5u) << "cut at " << cut;
        EXPECT_EQ(out.data, "abcd\xff" "e");
    }
}

TEST(TelnetCodec, EncodedDataComesBackUnchangedAndDoublesOnly0xFF)
{
    const struct {
        std::string data;
        std::string encoded;
    } cases[] = {
        {"", ""},
        {"\xff", "\xff\xff"},
        {"a\xff" "b\xff\xff", "a\xff\xff" "b\xff\xff\xff\xff"},
        {std::string("\x00\xfe\x0d\x0a", 4), std::string("\x00\xfe\x0d\x0a", 4)},
    };
    for (const auto& c : cases) {
        // Starts non-empty to show that EncodeData appends to the string and leaves what it
        // already holds.
        std::string out = "kept";
        TelnetCodec::EncodeData(c.data.data(), c.data.size(), out);
        EXPECT_EQ(out, "kept" + c.encoded);
    }

    // Joins 256, 300 and 256 bytes. The first block ends in 0xFF, so it runs on into the 300 and
    // makes 301 in a row.
    const std::string every = AllByteValues() + std::string(300, '\xff') + AllByteValues();
    std::string encoded;
    TelnetCodec::EncodeData(every.data(), every.size(), encoded);
    // Each 0xFF costs one extra byte: 300 from the middle and one from each block of all values,
    // so 812 bytes become 1114.
    EXPECT_EQ(encoded.size(), every.size() + 302);
    // The empty command list matters as much as the data: no encoded byte may be taken for a
    // command at any cut.
    ExpectDecodedAtEveryCut(encoded, every, {});
}

TEST(TelnetCodec, CommandsAndSubnegotiationsAreFramed)
{
    EXPECT_EQ(TelnetCodec::Command(Telnet::kWill, Telnet::kComPortOption), "\xff\xfb\x2c");
    EXPECT_EQ(TelnetCodec::Subnegotiation(Telnet::kComPortOption, std::string("\x01\x00\x01\xc2\x00", 5)),
              std::string("\xff\xfa\x2c\x01\x00\x01\xc2\x00\xff\xf0", 10));
    // Only the 0xFF of the payload is doubled. The pair FF F0 that ends the frame stays single, or
    // the receiver would read it as data.
    EXPECT_EQ(TelnetCodec::Subnegotiation(Telnet::kComPortOption, "\x01\xff"), "\xff\xfa\x2c\x01\xff\xff\xff\xf0");
}

namespace {

// The same greeting that the codec test above decodes from bytes. It grants binary in both
// directions and the port option, so a case that starts with it depends only on the setting
// answers that follow.
const std::vector<TelnetCommand> kSer2netGreeting{
    {Kind::Will, Telnet::kSuppressGoAhead, {}}, {Kind::Do, Telnet::kSuppressGoAhead, {}},
    {Kind::Will, Telnet::kEcho, {}},            {Kind::Dont, Telnet::kEcho, {}},
    {Kind::Do, Telnet::kBinary, {}},            {Kind::Will, Telnet::kBinary, {}},
    {Kind::Do, Telnet::kComPortOption, {}},
};

// The code becomes the first payload byte and the value follows. A server answers with the
// request's code plus 100, so request 1 for the rate comes back as 101 and purge request 12 as
// 112.
TelnetCommand Answer(int code, const std::string& value)
{
    return Sub(std::string(1, static_cast<char>(code)) + value);
}

// The rate is four bytes, most significant first: 0x0001C200 is 115200.
const TelnetCommand kRate115200 = Answer(101, std::string("\x00\x01\xc2\x00", 4));
const TelnetCommand kEightBits = Answer(102, "\x08");
const TelnetCommand kNoParity = Answer(103, "\x01");
const TelnetCommand kOneStop = Answer(104, "\x01");
const TelnetCommand kPurged = Answer(112, "\x03");

// The first list is taken by value, so the shared greeting stays unchanged from case to case.
std::vector<TelnetCommand> Then(std::vector<TelnetCommand> first, const std::vector<TelnetCommand>& more)
{
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

}  // namespace

TEST(ComPortNegotiation, AnswersAServerGreetingAndAsksForTheSettings)
{
    ComPortNegotiation negotiation(115200);
    // Offers binary, asks for binary and offers the port option (44), before anything has come
    // from the server.
    EXPECT_EQ(negotiation.Opening(), "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x2c"s);
    std::string answers;
    for (const TelnetCommand& command : kSer2netGreeting)
        answers += negotiation.OnCommand(command);
    // Go-ahead suppressed both ways, echo refused, binary already asked for, then the
    // settings and a purge of the server's buffers; nothing about modem-control lines.
    EXPECT_EQ(answers, "\xff\xfd\x03\xff\xfb\x03\xff\xfe\x01" +
                           TelnetCodec::Subnegotiation(44, std::string("\x01\x00\x01\xc2\x00", 5)) +
                           TelnetCodec::Subnegotiation(44, "\x02\x08") + TelnetCodec::Subnegotiation(44, "\x03\x01") +
                           TelnetCodec::Subnegotiation(44, "\x04\x01") + TelnetCodec::Subnegotiation(44, "\x0c\x03"));
    // Everything has been asked but no setting has been confirmed, so the greeting alone does not
    // make the port ready.
    EXPECT_EQ(negotiation.State(), Outcome::Pending);
    // Asked again, it does not answer again: two sides that both ask never loop.
    for (const TelnetCommand& command : kSer2netGreeting)
        EXPECT_EQ(negotiation.OnCommand(command), "");
    // 9600 is 0x2580, sent as the four bytes 00 00 25 80 after request code 1.
    EXPECT_EQ(ComPortNegotiation::RateRequest(9600), TelnetCodec::Subnegotiation(44, std::string("\x01\x00\x00\x25\x80", 5)));
}

TEST(ComPortNegotiation, ReadyOnlyWhenTheServerAppliedWhatWasAsked)
{
    const struct {
        const char* name;
        // Fed in this order to a new negotiation. The order of the setting answers does not
        // matter, but each must arrive, the purge included, and so must the grants of binary and
        // of the port option; until then the outcome stays Pending.
        std::vector<TelnetCommand> server;
        Outcome outcome;
        // Names the settings as a whole: a wrong rate, parity or data size and a declined port
        // option all give "115200 8-N-1", while declined binary gives "binary mode". Compared only
        // when the outcome is Refused.
        const char* refused;
    } cases[] = {
        {"all applied", Then(kSer2netGreeting, {kRate115200, kEightBits, kNoParity, kOneStop, kPurged}),
         Outcome::Ready, ""},
        {"answers in another order, notices between",
         Then(kSer2netGreeting, {kOneStop, Answer(107, std::string(1, '\0')), kPurged, kNoParity, Answer(106, "\x60"),
                                 kEightBits, kRate115200}),
         Outcome::Ready, ""},
        {"buffers not purged yet", Then(kSer2netGreeting, {kRate115200, kEightBits, kNoParity, kOneStop}),
         Outcome::Pending, ""},
        {"stop size not answered yet", Then(kSer2netGreeting, {kRate115200, kEightBits, kNoParity, kPurged}),
         Outcome::Pending, ""},
        {"settings answered before the option was granted",
         {kRate115200, kEightBits, kNoParity, kOneStop, kPurged, {Kind::Do, 0, {}}, {Kind::Will, 0, {}}},
         Outcome::Pending, ""},
        {"binary not granted yet", {{Kind::Do, 44, {}}, kRate115200, kEightBits, kNoParity, kOneStop, kPurged},
         Outcome::Pending, ""},
        {"another rate applied", Then(kSer2netGreeting, {Answer(101, std::string("\x00\x00\x25\x80", 4)), kEightBits,
                                                         kNoParity, kOneStop}),
         Outcome::Refused, "115200 8-N-1"},
        {"even parity applied", Then(kSer2netGreeting, {kRate115200, kEightBits, Answer(103, "\x03"), kOneStop}),
         Outcome::Refused, "115200 8-N-1"},
        {"seven data bits applied", Then(kSer2netGreeting, {kRate115200, Answer(102, "\x07")}), Outcome::Refused,
         "115200 8-N-1"},
        {"option declined", {{Kind::Dont, Telnet::kComPortOption, {}}}, Outcome::Refused, "115200 8-N-1"},
        {"binary declined", {{Kind::Wont, Telnet::kBinary, {}}}, Outcome::Refused, "binary mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComPortNegotiation negotiation(115200);
        for (const TelnetCommand& command : c.server)
            negotiation.OnCommand(command);
        // Read only after the last command, so this checks where the exchange ends, not the states
        // on the way.
        EXPECT_EQ(negotiation.State(), c.outcome);
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(negotiation.RefusedWhat(), c.refused);
        }
    }
}

TEST(NetworkPortName, SchemeHostAndPortAreTakenApart)
{
    const struct {
        const char* name;
        bool network;
        // Needs a host and a decimal port from 1 to 65535. An IPv6 address must be in brackets,
        // since in "::1:4001" the colons do not show where the port begins. The scheme may be in
        // capitals and a closing slash is accepted.
        bool valid;
        // In rows that are not valid, this and the two texts are only fillers; the loop moves on
        // before comparing them.
        NetworkScheme scheme;
        const char* host;
        const char* service;
    } cases[] = {
        {"rfc2217://127.0.0.1:4001", true, true, NetworkScheme::Rfc2217, "127.0.0.1", "4001"},
        {"RFC2217://line-box.local:7000/", true, true, NetworkScheme::Rfc2217, "line-box.local", "7000"},
        {"socket://10.0.0.5:65535", true, true, NetworkScheme::Socket, "10.0.0.5", "65535"},
        {"rfc2217://[::1]:4001", true, true, NetworkScheme::Rfc2217, "::1", "4001"},
        {"rfc2217://::1:4001", true, false, NetworkScheme::Rfc2217, "", ""},
        {"rfc2217://host", true, false, NetworkScheme::Rfc2217, "", ""},
        {"rfc2217://:4001", true, false, NetworkScheme::Rfc2217, "", ""},
        {"rfc2217://host:0", true, false, NetworkScheme::Rfc2217, "", ""},
        {"rfc2217://host:65536", true, false, NetworkScheme::Rfc2217, "", ""},
        {"socket://host:40x1", true, false, NetworkScheme::Socket, "", ""},
        {"socket://host/a:4001", true, false, NetworkScheme::Socket, "", ""},
        {"/dev/ttyUSB0", false, false, NetworkScheme::Rfc2217, "", ""},
        {"COM3", false, false, NetworkScheme::Rfc2217, "", ""},
        {"telnet://host:23", false, false, NetworkScheme::Rfc2217, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsNetworkPortName(c.name), c.network);
        NetworkPortName parsed;
        ASSERT_EQ(ParseNetworkPortName(c.name, parsed), c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(parsed.scheme, c.scheme);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.service, c.service);
    }
    NetworkPortName v6{NetworkScheme::Rfc2217, "::1", "4001"};
    // Parsing strips the brackets from an IPv6 host, so they must be put back when host and port
    // are joined again.
    EXPECT_EQ(HostAndPort(v6), "[::1]:4001");
}
