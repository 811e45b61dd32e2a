/*
 * Maps an event number to its enumerator's spelling, as a string literal that the caller must not
 * free.
 */
#include "EventCode.h"

namespace KelmorToolSet {

const char* EventName(int32_t code)
{
    // The numbers have a gap: 16 is no event and gives nullptr, as 0 and 19 do, so callers must
    // check before using the result as text. A new enumerator needs its own case here, or it gives
    // nullptr too.
    switch (code) {
    case EventDisconnected: return "EventDisconnected";
    case EventConnected: return "EventConnected";
    case EventOpenFailed: return "EventOpenFailed";
    case EventReady: return "EventReady";
    case EventUnreadyForRequest: return "EventUnreadyForRequest";
    case EventText: return "EventText";
    case EventConnectionEstablished: return "EventConnectionEstablished";
    case EventWriteProgress: return "EventWriteProgress";
    case EventBlockSent: return "EventBlockSent";
    case EventInvalidFrame: return "EventInvalidFrame";
    case EventInvalidStateTransition: return "EventInvalidStateTransition";
    case EventUpgradeOk: return "EventUpgradeOk";
    case EventUpgradeFailed: return "EventUpgradeFailed";
    case EventUserCanceled: return "EventUserCanceled";
    case EventIdle: return "EventIdle";
    case EventBaudRateApplied: return "EventBaudRateApplied";
    case EventNewReceiver: return "EventNewReceiver";
    default: return nullptr;
    }
}

}  // namespace KelmorToolSet
