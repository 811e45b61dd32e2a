#pragma once
// The one call a front end makes to forward its records store: the window and upgradectl
// alike, so every program honours UPGRADETOOL_CENTRAL the same way.
#include <memory>
#include <string>

#include "Forwarder.h"

namespace KelmorToolSet {

// A forwarder for the store at `storePath` (opened by a RecordStore already) to `chosen`'s
// URL, else to UPGRADETOOL_CENTRAL (allowed as `chosen` allows its own); none when neither
// names a database. Starts the thread and returns at once, whatever the state of the network.
// An address CentralAddressRefusal refuses still gets a forwarder: its rows wait, and its
// status says why. Call Notify() on it after each finished row and Stop(a few seconds) when
// the program ends.
std::unique_ptr<Forwarder> StartForwarder(const std::string& storePath, const CentralAddress& chosen = {});

}  // namespace KelmorToolSet
