#pragma once
// The one lock all lines share. It guards each line's request, pending image, prepared port,
// text, rate, callback and thread markers; nobody takes it while holding it.
#include <condition_variable>
#include <mutex>

namespace KelmorToolSet {

std::mutex& LineMutex();
// Notified, with LineMutex() held, whenever a line's thread begins or ends: what a wait for
// idle lines sleeps on.
std::condition_variable& LineIdleChanged();

}  // namespace KelmorToolSet
