#pragma once
// What the test process costs the machine: CPU time of all its threads and the heap bytes its
// code holds (without the allocator's or a sanitizer's own reserves).
#include <cstddef>

namespace faulttest {

double ProcessCpuSeconds();
std::size_t HeapBytesInUse();

}  // namespace faulttest
