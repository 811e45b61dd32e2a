#pragma once
// The one lock all lines share. It guards each line's request, pending image, prepared port,
// text, rate, callback and thread markers; nobody takes it while holding it.
#include <mutex>

namespace KelmorToolSet {

std::mutex& LineMutex();

}  // namespace KelmorToolSet
