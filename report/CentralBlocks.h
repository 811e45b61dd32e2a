#pragma once
// The rows of one SELECT cut into blocks of time and read by several connections at once,
// each on a thread of its own: block i goes to connection i % N, and each thread reads its
// next block while the caller reckons the ones before, so the server's work is shared among
// as many of its processes. The caller gets the rows block after block, in order, in
// batches. Each block is a cursor fetched a batch at a time and each thread holds only a few
// batches ready, so memory stays a few batches a connection whatever a block holds. The
// connections must already read one snapshot (the caller sees to that); each is its thread's
// until Next has said there is no more, or the object goes. Values come in binary form
// (PgResult::Bytes, PgResult::BinaryInteger).
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "central/PgConnection.h"

namespace KelmorToolSet {

class CentralBlocks {
public:
    // A SELECT of one block's rows, in order.
    struct Block {
        std::string sql;
        PgConnection::Params params;
    };

    // Starts reading `blocks` over `readers`, `rows` rows a batch, each exchange waiting at
    // most `answerTime`. Every reader must give up while `stop` is set (its giveUp), so that an
    // object that goes early never waits out a slow answer.
    CentralBlocks(const std::vector<PgConnection*>& readers, std::vector<Block> blocks, int rows,
                  std::chrono::seconds answerTime, std::atomic<bool>& stop);
    // Stops threads still reading (their connections are of no further use then) and waits for them.
    ~CentralBlocks();
    CentralBlocks(const CentralBlocks&) = delete;
    CentralBlocks& operator=(const CentralBlocks&) = delete;

    // The next batch, in order; empty after the last. Throws what the reading met (CentralError).
    std::optional<PgResult> Next();

private:
    struct Piece {
        PgResult rows;
        bool blockEnds;
    };
    struct Reader {
        PgConnection* db;
        std::deque<Piece> ready;
        bool finished = false;
        std::exception_ptr failure;
        std::thread thread;
    };

    void Run(Reader& reader, std::size_t first);
    void ReadBlock(Reader& reader, std::size_t block);

    static constexpr std::size_t kAhead = 3;  // batches each reader holds ready

    const std::vector<Block> blocks_;
    const int rows_;
    const std::chrono::seconds answerTime_;
    std::atomic<bool>& stop_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::size_t block_ = 0;  // the block the caller reads now
    std::vector<std::unique_ptr<Reader>> readers_;
};

}  // namespace KelmorToolSet
