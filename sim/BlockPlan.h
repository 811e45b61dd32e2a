#pragma once
// The order in which the loader asks for the payload: blocks of one size (the last one
// shorter), each exactly once, in sequence or shuffled. Pure.
#include <cstdint>
#include <vector>

#include "SimOptions.h"

namespace sim {

struct Block {
    uint32_t offset = 0;
    uint32_t length = 0;
};

// blockSize must be at least 1; an empty payload gives no blocks.
std::vector<Block> PlanBlocks(uint32_t payloadLength, uint32_t blockSize, BlockOrder order, uint32_t seed);

}  // namespace sim
