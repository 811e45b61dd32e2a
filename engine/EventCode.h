#pragma once
// What a line's thread reports. Every event carries the line number, one of these codes and
// one 32-bit value (0 unless noted).
#include <cstdint>

namespace KelmorToolSet {

enum EventCode : int32_t {
    EventDisconnected = 1,            // the thread ended on a request; the port is closed
    EventConnected = 2,               // the port is open and the thread runs
    EventOpenFailed = 3,              // the port did not open; the thread has ended
    EventReady = 4,                   // an image is offered; waiting for the receiver
    EventUnreadyForRequest = 5,       // the receiver asked for a download with nothing offered
    EventText = 6,                    // receiver text is waiting in the line
    EventConnectionEstablished = 7,   // the header went out; the transfer has begun
    EventWriteProgress = 8,           // value: the receiver's flash-writing percentage
    EventBlockSent = 9,               // value: the offset of the block sent
    EventInvalidFrame = 10,           // a frame or a request failed its checks
    EventInvalidStateTransition = 11, // a message or request the current state refuses
    EventUpgradeOk = 12,              // value: the Id of the entry the receiver took
    EventUpgradeFailed = 13,          // the receiver reports failure
    EventUserCanceled = 14,           // the transfer was cancelled from the PC
    EventIdle = 15,                   // connected, nothing offered, and the receiver is silent
    EventBaudRateApplied = 17,        // the line's rate was applied to its port
    // The first request for an offered entry came from another receiver than the one it was
    // offered to (the line's request gate said so): the file is offered from its first entry,
    // and the header that follows is that entry's. Raised just before EventConnectionEstablished.
    EventNewReceiver = 18,
};

// The name of a code ("EventConnected"), or nullptr for a number that is no event.
const char* EventName(int32_t code);

}  // namespace KelmorToolSet
