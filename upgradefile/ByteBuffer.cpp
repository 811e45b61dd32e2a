#include "ByteBuffer.h"

#include <fstream>
#include <iterator>

namespace KelmorToolSet {

bool ReadWholeFile(const std::string& path, ByteBuffer& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    ByteBuffer content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    out.swap(content);
    return true;
}

}  // namespace KelmorToolSet
