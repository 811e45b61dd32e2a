// The .rs232 reader on arbitrary bytes, the way LoadFile sees a file's content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "upgradefile/Rs232Header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KelmorToolSet::Rs232Header header;
    header.Data.assign(reinterpret_cast<const char*>(data), size);
    // An accepted file keeps exactly its payload, whatever the header claimed.
    if (header.Parse() && header.Data.size() != size - 82)
        std::abort();
    return 0;
}
