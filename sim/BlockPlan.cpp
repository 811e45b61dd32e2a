/*
 * Cuts the payload into consecutive blocks and, for random order, shuffles the finished list, so
 * either order covers the same bytes.
 */
#include "BlockPlan.h"

#include <algorithm>
#include <random>

namespace sim {

std::vector<Block> PlanBlocks(uint32_t payloadLength, uint32_t blockSize, BlockOrder order, uint32_t seed)
{
    std::vector<Block> blocks;
    // 1000 bytes in blocks of 256 give 1000 / 256 + 1 = 4 blocks, the last 232 long.
    blocks.reserve(payloadLength / blockSize + 1);
    // 64-bit so that the last offset near 4 GiB cannot wrap.
    for (uint64_t offset = 0; offset < payloadLength; offset += blockSize)
        blocks.push_back({static_cast<uint32_t>(offset),
                          static_cast<uint32_t>(std::min<uint64_t>(blockSize, payloadLength - offset))});
    if (order == BlockOrder::Random) {
        std::mt19937 generator(seed);
        std::shuffle(blocks.begin(), blocks.end(), generator);
    }
    return blocks;
}

}  // namespace sim
