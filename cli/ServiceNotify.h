#pragma once
// Telling a service manager how the station stands: ready once it serves (its ports open and
// its store writable), a status line while it is not, and that it is stopping. Without a
// service manager listening (NOTIFY_SOCKET unset; Windows), each call does nothing.
#include <string>

namespace upgradectl {

// Whether a service manager listens at all.
bool ServiceManagerListens();
void NotifyReady(const std::string& status);
void NotifyStatus(const std::string& status);
void NotifyStopping();

}  // namespace upgradectl
