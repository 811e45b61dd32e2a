#include "CentralBlocks.h"

namespace KelmorToolSet {

CentralBlocks::CentralBlocks(const std::vector<PgConnection*>& readers, std::vector<Block> blocks, int rows,
                             std::chrono::seconds answerTime, std::atomic<bool>& stop)
    : blocks_(std::move(blocks)), rows_(rows > 0 ? rows : 1), answerTime_(answerTime), stop_(stop)
{
    for (PgConnection* db : readers) {
        readers_.push_back(std::make_unique<Reader>());
        readers_.back()->db = db;
    }
    for (std::size_t i = 0; i < readers_.size(); ++i)
        readers_[i]->thread = std::thread([this, i] { Run(*readers_[i], i); });
}

CentralBlocks::~CentralBlocks()
{
    {
        // Once the caller has had the last block, the threads have nothing more to do with
        // their connections, which stay of use for the caller's next statements; threads
        // still reading are stopped, and their connections with them.
        std::lock_guard<std::mutex> hold(lock_);
        if (block_ < blocks_.size())
            stop_ = true;
    }
    changed_.notify_all();
    for (const auto& reader : readers_)
        reader->thread.join();
}

std::optional<PgResult> CentralBlocks::Next()
{
    std::unique_lock<std::mutex> hold(lock_);
    while (block_ < blocks_.size() && !readers_.empty()) {
        Reader& reader = *readers_[block_ % readers_.size()];
        changed_.wait(hold, [&reader] { return !reader.ready.empty() || reader.finished; });
        if (reader.ready.empty()) {
            if (reader.failure)
                std::rethrow_exception(reader.failure);
            return std::nullopt;  // stopped
        }
        Piece piece = std::move(reader.ready.front());
        reader.ready.pop_front();
        if (piece.blockEnds)
            ++block_;
        changed_.notify_all();
        if (piece.rows.Rows() > 0)
            return std::move(piece.rows);
    }
    return std::nullopt;
}

void CentralBlocks::Run(Reader& reader, std::size_t first)
{
    try {
        for (std::size_t block = first; block < blocks_.size() && !stop_; block += readers_.size())
            ReadBlock(reader, block);
    } catch (...) {
        std::lock_guard<std::mutex> hold(lock_);
        reader.failure = std::current_exception();
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        reader.finished = true;
    }
    changed_.notify_all();
}

void CentralBlocks::ReadBlock(Reader& reader, std::size_t block)
{
    // Each block's cursor has a name of its own, and all of them go with the transaction: no
    // round trip to close one.
    const std::string cursor = "report_block_" + std::to_string(block);
    const auto deadline = [this] { return PgConnection::Clock::now() + answerTime_; };
    reader.db->Execute("DECLARE " + cursor + " NO SCROLL CURSOR FOR " + blocks_[block].sql, blocks_[block].params,
                       deadline());
    const std::string fetch = "FETCH " + std::to_string(rows_) + " FROM " + cursor;
    for (bool last = false; !last;) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return reader.ready.size() < kAhead || stop_; });
            if (stop_)
                return;
        }
        PgResult batch = reader.db->Execute(fetch, deadline(), PgConnection::Values::Binary);
        last = batch.Rows() < rows_;
        {
            std::lock_guard<std::mutex> hold(lock_);
            reader.ready.push_back({std::move(batch), last});
        }
        changed_.notify_all();
    }
}

}  // namespace KelmorToolSet
