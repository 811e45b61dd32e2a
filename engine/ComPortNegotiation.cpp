/*
 * Negotiates binary mode and the serial settings with a Telnet server by turning each incoming
 * command into the bytes that answer it. Opening() makes the offers that the constructor has
 * already recorded as Asked. The server's DO for the COM port option then makes OnDo add the
 * setting and purge requests, and OnSubnegotiation compares the answers with the values that were
 * sent. State() works out the outcome from the option tables and flags these steps leave behind.
 */
#include "ComPortNegotiation.h"

namespace KelmorToolSet {

namespace {

// Requests of the COM-PORT-OPTION; the server answers each with the code plus 100.
constexpr unsigned char kSetBaudRate = 1;
constexpr unsigned char kSetDataSize = 2;
constexpr unsigned char kSetParity = 3;
constexpr unsigned char kSetStopSize = 4;
constexpr unsigned char kPurgeData = 12;
constexpr unsigned char kPurgeBothWays = 3;
constexpr unsigned char kServerAnswer = 100;

constexpr unsigned char kDataBits = 8;
constexpr unsigned char kNoParity = 1;
constexpr unsigned char kOneStopBit = 1;

// Options we agree to perform on a DO. The COM port option is missing from the server's list
// below, so a WILL for it is answered with DONT.
bool WeWant(unsigned char option)
{
    return option == Telnet::kBinary || option == Telnet::kSuppressGoAhead || option == Telnet::kComPortOption;
}

// An echoing server would send our frames back as if the receiver had sent them.
bool WeWantFromServer(unsigned char option)
{
    return option == Telnet::kBinary || option == Telnet::kSuppressGoAhead;
}

std::string Byte(unsigned char value)
{
    return std::string(1, static_cast<char>(value));
}

std::string BigEndian32(int32_t value)
{
    // Shifting the unsigned form avoids sign extension: 115200 is 0x0001C200 and goes out as 00 01
    // C2 00.
    const auto v = static_cast<uint32_t>(value);
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

std::string Setting(unsigned char code, const std::string& value)
{
    return TelnetCodec::Subnegotiation(Telnet::kComPortOption, Byte(code) + value);
}

}  // namespace

ComPortNegotiation::ComPortNegotiation(int32_t baudRate) : baudRate_(baudRate)
{
    for (int i = 0; i < 256; ++i)
        ours_[i] = theirs_[i] = Side::Off;
    // These marks must match Opening(): Asked is what keeps the server's agreement from being
    // answered a second time. Suppress-go-ahead stays Off, so it is only agreed to when the server
    // raises it.
    ours_[Telnet::kBinary] = ours_[Telnet::kComPortOption] = Side::Asked;
    theirs_[Telnet::kBinary] = Side::Asked;
}

std::string ComPortNegotiation::Opening() const
{
    return TelnetCodec::Command(Telnet::kWill, Telnet::kBinary) + TelnetCodec::Command(Telnet::kDo, Telnet::kBinary) +
           TelnetCodec::Command(Telnet::kWill, Telnet::kComPortOption);
}

std::string ComPortNegotiation::OnCommand(const TelnetCommand& command)
{
    switch (command.kind) {
    case TelnetCommand::Kind::Do: return OnDo(command.option);
    case TelnetCommand::Kind::Dont: return OnDont(command.option);
    case TelnetCommand::Kind::Will: return OnWill(command.option);
    case TelnetCommand::Kind::Wont: return OnWont(command.option);
    case TelnetCommand::Kind::Subnegotiation: OnSubnegotiation(command); return {};
    }
    return {};
}

// Each answer is given only when the option's state changes, so that two sides that both
// ask never loop.
std::string ComPortNegotiation::OnDo(unsigned char option)
{
    Side& side = ours_[option];
    if (!WeWant(option)) {
        if (side == Side::Refused)
            return {};
        side = Side::Refused;
        return TelnetCodec::Command(Telnet::kWont, option);
    }
    // In state Asked our WILL has already gone out and this DO is the reply to it. From Off or
    // Refused the server is the one asking, so a WILL is due.
    const bool alreadySaid = side == Side::Asked || side == Side::On;
    side = Side::On;
    std::string answer = alreadySaid ? std::string() : TelnetCodec::Command(Telnet::kWill, option);
    // Settings may go out only after the server has accepted the option. A repeated DO adds
    // nothing, because SettingRequests() yields its bytes once.
    if (option == Telnet::kComPortOption)
        answer += SettingRequests();
    return answer;
}

std::string ComPortNegotiation::OnDont(unsigned char option)
{
    Side& side = ours_[option];
    const bool wasOn = side == Side::On;
    // A DONT in state Asked declines our offer and needs no reply; in state On it withdraws the
    // option and is acknowledged. An option that was Off stays Off, so it does not count as
    // refused.
    if (side == Side::Asked || side == Side::On)
        side = Side::Refused;
    return wasOn ? TelnetCodec::Command(Telnet::kWont, option) : std::string();
}

// The mirror of OnDo for options the server performs: the replies are DO and DONT, and no settings
// follow.
std::string ComPortNegotiation::OnWill(unsigned char option)
{
    Side& side = theirs_[option];
    if (!WeWantFromServer(option)) {
        if (side == Side::Refused)
            return {};
        side = Side::Refused;
        return TelnetCodec::Command(Telnet::kDont, option);
    }
    const bool alreadySaid = side == Side::Asked || side == Side::On;
    side = Side::On;
    return alreadySaid ? std::string() : TelnetCodec::Command(Telnet::kDo, option);
}

std::string ComPortNegotiation::OnWont(unsigned char option)
{
    Side& side = theirs_[option];
    const bool wasOn = side == Side::On;
    if (side == Side::Asked || side == Side::On)
        side = Side::Refused;
    return wasOn ? TelnetCodec::Command(Telnet::kDont, option) : std::string();
}

void ComPortNegotiation::OnSubnegotiation(const TelnetCommand& command)
{
    // Until our requests have gone out, no notice from the server can be an answer to them.
    if (command.option != Telnet::kComPortOption || command.payload.empty() || !requested_)
        return;
    // Code 101 gives 1, the baud rate, and 112 gives 12, the purge. Codes below 100 turn negative
    // and are dropped by the range check.
    const int code = static_cast<unsigned char>(command.payload[0]) - kServerAnswer;
    if (code == kPurgeData)
        purged_ = true;
    if (code < kSetBaudRate || code > kSetStopSize)
        return;  // line and modem state notices, flow-control hints: nothing to check
    const int setting = code - kSetBaudRate;
    // Only the first answer to each setting is checked: later ones answer later requests.
    if (answered_[setting])
        return;
    answered_[setting] = true;
    // The whole remainder is compared, so a value of the wrong length is a mismatch too.
    if (command.payload.substr(1) != Expected(setting))
        mismatch_ = true;
}

std::string ComPortNegotiation::SettingRequests()
{
    if (requested_)
        return {};
    requested_ = true;
    std::string requests;
    // Relies on the four setting codes being consecutive and in the order that Expected() and
    // answered_ use.
    for (int setting = 0; setting < kSettings; ++setting)
        requests += Setting(static_cast<unsigned char>(kSetBaudRate + setting), Expected(setting));
    return requests + Setting(kPurgeData, Byte(kPurgeBothWays));
}

// Serves both the requests and the check of their answers, so the two cannot drift apart.
std::string ComPortNegotiation::Expected(int setting) const
{
    switch (setting) {
    case 0: return BigEndian32(baudRate_);
    case 1: return Byte(kDataBits);
    case 2: return Byte(kNoParity);
    default: return Byte(kOneStopBit);
    }
}

ComPortNegotiation::Outcome ComPortNegotiation::State() const
{
    // Refusal is tested first, so it wins over answers still missing, and a DONT or WONT for
    // binary mode that arrives after Ready turns the outcome to Refused.
    if (mismatch_ || ours_[Telnet::kComPortOption] == Side::Refused || ours_[Telnet::kBinary] == Side::Refused ||
        theirs_[Telnet::kBinary] == Side::Refused)
        return Outcome::Refused;
    for (bool answered : answered_)
        if (!answered)
            return Outcome::Pending;
    if (!purged_)
        return Outcome::Pending;
    return ours_[Telnet::kBinary] == Side::On && theirs_[Telnet::kBinary] == Side::On ? Outcome::Ready
                                                                                      : Outcome::Pending;
}

std::string ComPortNegotiation::RefusedWhat() const
{
    // Falls to "binary mode" whenever the settings are not to blame, so the text means something
    // only while State() is Refused.
    if (!mismatch_ && ours_[Telnet::kComPortOption] != Side::Refused)
        return "binary mode";
    return std::to_string(baudRate_) + " 8-N-1";
}

// Leaves the object's state alone. On a port already set up, the answer is passed over because
// answered_[0] is set by then.
std::string ComPortNegotiation::RateRequest(int32_t baudRate)
{
    return Setting(kSetBaudRate, BigEndian32(baudRate));
}

}  // namespace KelmorToolSet
