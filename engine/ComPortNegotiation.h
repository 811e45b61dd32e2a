#pragma once
// The client's side of setting up a serial port behind a Telnet server: binary mode both
// ways, the COM-PORT-OPTION, then the rate and 8-N-1, checked against what the server
// answers it applied, and the server's buffers purged (what a local port's open discards). Modem-control lines are left alone: servers on ports without them
// never answer such requests. Bytes in and out only; the caller owns the connection and the
// clock. One thread uses an object.
#include <cstdint>
#include <string>

#include "engine/TelnetCodec.h"

namespace KelmorToolSet {

class ComPortNegotiation {
public:
    enum class Outcome {
        Pending,  // answers still missing
        Ready,    // binary both ways, every setting applied as asked, buffers purged
        Refused,  // the server declined an option or applied other settings
    };

    explicit ComPortNegotiation(int32_t baudRate);

    // What the client says first.
    std::string Opening() const;
    // Takes one command from the server; returns the bytes that answer it (often none).
    // Keeps answering correctly after the outcome is known, for commands mid-data.
    std::string OnCommand(const TelnetCommand& command);
    Outcome State() const;
    // True once the server said it purged its buffers: data that came before that answer
    // is stale (sent by the receiver before this client connected).
    bool Purged() const { return purged_; }
    // What was refused, for "the server refused …": "115200 8-N-1" or "binary mode".
    std::string RefusedWhat() const;
    // The request for another rate on a port already set up; its answer is not waited for.
    static std::string RateRequest(int32_t baudRate);

private:
    enum class Side { Off, Asked, On, Refused };
    static constexpr int kSettings = 4;  // rate, data size, parity, stop size

    std::string OnDo(unsigned char option);
    std::string OnDont(unsigned char option);
    std::string OnWill(unsigned char option);
    std::string OnWont(unsigned char option);
    void OnSubnegotiation(const TelnetCommand& command);
    std::string SettingRequests();
    std::string Expected(int setting) const;

    int32_t baudRate_;
    Side ours_[256];    // options we perform (WILL)
    Side theirs_[256];  // options the server performs
    bool requested_ = false;
    bool answered_[kSettings] = {};
    bool mismatch_ = false;
    bool purged_ = false;
};

}  // namespace KelmorToolSet
