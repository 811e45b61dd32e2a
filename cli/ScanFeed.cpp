/*
 * A detached thread appends each line of standard input to a mutex-guarded list, and Take swaps
 * the list out. The thread shares ownership of that state, so it stays valid after the ScanFeed is
 * gone.
 */
#include "ScanFeed.h"

#include <iostream>
#include <mutex>
#include <thread>

namespace upgradectl {

struct ScanFeed::Shared {
    std::mutex mutex;
    std::vector<std::string> lines;
};

ScanFeed::ScanFeed(void (*wake)()) : shared_(std::make_shared<Shared>())
{
    std::thread([shared = shared_, wake] {
        std::string line;
        while (std::getline(std::cin, line)) {
            {
                const std::lock_guard<std::mutex> lock(shared->mutex);
                shared->lines.push_back(line);
            }
            // Called once the lock is released, so Take need not wait for it.
            wake();
        }
    }).detach();
}

std::vector<std::string> ScanFeed::Take()
{
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    std::vector<std::string> lines;
    lines.swap(shared_->lines);
    return lines;
}

}  // namespace upgradectl
