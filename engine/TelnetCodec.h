#pragma once
// Telnet framing over a byte stream, bytes in and bytes out, no sockets: data bytes 0xFF are
// doubled on the way out and undoubled on the way in, and the commands a server mixes into
// the data (option requests, subnegotiations) are taken out of it. A command or a doubled
// 0xFF split between two reads is kept until the rest comes. One thread uses an object.
#include <cstddef>
#include <string>
#include <vector>

namespace KelmorToolSet {

namespace Telnet {
constexpr unsigned char kSe = 240;    // end of a subnegotiation
constexpr unsigned char kSb = 250;    // start of a subnegotiation
constexpr unsigned char kWill = 251;
constexpr unsigned char kWont = 252;
constexpr unsigned char kDo = 253;
constexpr unsigned char kDont = 254;
constexpr unsigned char kIac = 255;   // "a command follows", or a data 0xFF when doubled

constexpr unsigned char kBinary = 0;
constexpr unsigned char kEcho = 1;
constexpr unsigned char kSuppressGoAhead = 3;
constexpr unsigned char kComPortOption = 44;
}  // namespace Telnet

struct TelnetCommand {
    enum class Kind { Will, Wont, Do, Dont, Subnegotiation };
    Kind kind = Kind::Will;
    unsigned char option = 0;
    std::string payload;  // a subnegotiation's bytes after the option, 0xFF undoubled
    // The size of the decoded data when the command ended: the data before it is
    // data[0, at), so a caller can tell what came before and after. Not part of ==.
    std::size_t at = 0;

    bool operator==(const TelnetCommand& other) const
    {
        return kind == other.kind && option == other.option && payload == other.payload;
    }
};

class TelnetCodec {
public:
    // Appends the data in `bytes` to `data` and the complete commands to `commands`. Commands
    // other than option requests and subnegotiations (no-operation, go-ahead, …) are dropped.
    void Decode(const unsigned char* bytes, std::size_t count, std::string& data,
                std::vector<TelnetCommand>& commands);
    // Forgets a command cut short, for a new connection.
    void Reset();

    // Appends `count` data bytes to `out` with every 0xFF doubled.
    static void EncodeData(const void* bytes, std::size_t count, std::string& out);
    // IAC `verb` `option`, verb one of kWill, kWont, kDo, kDont.
    static std::string Command(unsigned char verb, unsigned char option);
    // IAC SB option payload IAC SE, 0xFF in the payload doubled.
    static std::string Subnegotiation(unsigned char option, const std::string& payload);

private:
    enum class State { Data, Command, Option, SubOption, SubData, SubCommand };

    void Take(unsigned char byte, std::string& data, std::vector<TelnetCommand>& commands);
    void TakeCommand(unsigned char byte);
    void TakeSubData(unsigned char byte, std::size_t at, std::vector<TelnetCommand>& commands);

    State state_ = State::Data;
    unsigned char verb_ = 0;
    TelnetCommand sub_;
};

}  // namespace KelmorToolSet
