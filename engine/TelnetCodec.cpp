/*
 * Splits a received Telnet stream into plain data and commands, and builds the escaped form for
 * sending. Decode copies runs of data in bulk and hands the other bytes to Take, which moves a
 * state machine on, with TakeCommand reading what follows an IAC and TakeSubData the inside of a
 * subnegotiation. The state, the pending verb and the half-built subnegotiation stay in the object
 * between Decode calls, so Reset has to come before the bytes of another connection. The encoding
 * functions are static and touch none of that state.
 */
#include "TelnetCodec.h"

#include <cstring>

namespace KelmorToolSet {

namespace {

// Far more than any subnegotiation a serial server sends; a longer one is cut, not stored.
constexpr std::size_t kLongestSubnegotiation = 64;

TelnetCommand::Kind KindOf(unsigned char verb)
{
    // The default can only mean kDont, because TakeCommand stores no verb but these four before it
    // enters State::Option.
    switch (verb) {
    case Telnet::kWill: return TelnetCommand::Kind::Will;
    case Telnet::kWont: return TelnetCommand::Kind::Wont;
    case Telnet::kDo: return TelnetCommand::Kind::Do;
    default: return TelnetCommand::Kind::Dont;
    }
}

}  // namespace

void TelnetCodec::Decode(const unsigned char* bytes, std::size_t count, std::string& data,
                         std::vector<TelnetCommand>& commands)
{
    const unsigned char* const end = bytes + count;
    while (bytes < end) {
        if (state_ == State::Data) {
            // Runs of plain data go across in one piece; only IAC needs a closer look.
            const void* found = std::memchr(bytes, Telnet::kIac, static_cast<std::size_t>(end - bytes));
            const unsigned char* stop = found ? static_cast<const unsigned char*>(found) : end;
            data.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(stop - bytes));
            bytes = stop;
            if (bytes == end)
                break;
        }
        // Reached with an IAC found in data or with a byte inside a command. For 'A' FF FF 'B',
        // the run "A" is copied, two calls here add a single FF, and the next round copies "B" as
        // a run.
        Take(*bytes++, data, commands);
    }
}

void TelnetCodec::Take(unsigned char byte, std::string& data, std::vector<TelnetCommand>& commands)
{
    switch (state_) {
    case State::Data:
        if (byte == Telnet::kIac)
            state_ = State::Command;
        else
            data.push_back(static_cast<char>(byte));
        break;
    case State::Command:
        if (byte == Telnet::kIac) {
            data.push_back(static_cast<char>(byte));
            state_ = State::Data;
        } else {
            TakeCommand(byte);
        }
        break;
    case State::Option:
        // The position counts all of `data`, including what the caller had in it before this
        // Decode. With "ab" decoded before the command, `at` is 2.
        commands.push_back(TelnetCommand{KindOf(verb_), byte, {}, data.size()});
        state_ = State::Data;
        break;
    case State::SubOption:
        sub_ = TelnetCommand{TelnetCommand::Kind::Subnegotiation, byte, {}};
        state_ = State::SubData;
        break;
    case State::SubData:
    case State::SubCommand:
        TakeSubData(byte, data.size(), commands);
        break;
    }
}

void TelnetCodec::TakeCommand(unsigned char byte)
{
    if (byte == Telnet::kWill || byte == Telnet::kWont || byte == Telnet::kDo || byte == Telnet::kDont) {
        verb_ = byte;
        state_ = State::Option;
    } else if (byte == Telnet::kSb) {
        state_ = State::SubOption;
    } else {
        state_ = State::Data;  // a two-byte command with nothing for us in it
    }
}

void TelnetCodec::TakeSubData(unsigned char byte, std::size_t at, std::vector<TelnetCommand>& commands)
{
    if (state_ == State::SubData) {
        // Bytes past the limit are dropped but still drive the state, so the closing IAC SE is
        // found however long the payload is.
        if (byte == Telnet::kIac)
            state_ = State::SubCommand;
        else if (sub_.payload.size() < kLongestSubnegotiation)
            sub_.payload.push_back(static_cast<char>(byte));
        return;
    }
    if (byte == Telnet::kIac) {
        if (sub_.payload.size() < kLongestSubnegotiation)
            sub_.payload.push_back(static_cast<char>(byte));
        state_ = State::SubData;
        return;
    }
    // IAC SE ends it; any other command ends it too, and is then read as that command.
    sub_.at = at;
    commands.push_back(sub_);
    sub_ = TelnetCommand{};
    // After IAC SB 44 1 IAC WILL 3, the subnegotiation goes out first, then WILL is read here and
    // the 3 completes a second command.
    if (byte == Telnet::kSe)
        state_ = State::Data;
    else
        TakeCommand(byte);
}

void TelnetCodec::Reset()
{
    state_ = State::Data;
    sub_ = TelnetCommand{};
}

void TelnetCodec::EncodeData(const void* bytes, std::size_t count, std::string& out)
{
    const auto* next = static_cast<const unsigned char*>(bytes);
    const unsigned char* const end = next + count;
    out.reserve(out.size() + count);
    while (next < end) {
        const void* found = std::memchr(next, Telnet::kIac, static_cast<std::size_t>(end - next));
        // The run includes the IAC it found, so one more IAC after it makes the pair: 01 FF 02
        // becomes 01 FF FF 02.
        const unsigned char* stop = found ? static_cast<const unsigned char*>(found) + 1 : end;
        out.append(reinterpret_cast<const char*>(next), static_cast<std::size_t>(stop - next));
        if (found)
            out.push_back(static_cast<char>(Telnet::kIac));
        next = stop;
    }
}

std::string TelnetCodec::Command(unsigned char verb, unsigned char option)
{
    return std::string{static_cast<char>(Telnet::kIac), static_cast<char>(verb), static_cast<char>(option)};
}

std::string TelnetCodec::Subnegotiation(unsigned char option, const std::string& payload)
{
    std::string out{static_cast<char>(Telnet::kIac), static_cast<char>(Telnet::kSb), static_cast<char>(option)};
    EncodeData(payload.data(), payload.size(), out);
    // Added after EncodeData, since an IAC passed through it would be doubled and read as payload
    // instead of the end.
    out.push_back(static_cast<char>(Telnet::kIac));
    out.push_back(static_cast<char>(Telnet::kSe));
    return out;
}

}  // namespace KelmorToolSet
