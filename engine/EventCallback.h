#pragma once
// How a line reports events: called on the line's own thread, with no lock held, so it must
// only hand the event on (to a queue, the toolkit's event loop) and return.
#include <cstdint>

namespace KelmorToolSet {

using EventCallback = void (*)(int32_t line, int32_t code, int32_t value);

}  // namespace KelmorToolSet
