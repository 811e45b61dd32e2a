#pragma once
// What a front end keeps of one line: the text received on it, and the observers that hear
// its events. Used on the front end's thread only, where the line's events are delivered.
#include <cstdint>
#include <string>
#include <vector>

#include "upgradefile/Observer.h"

namespace KelmorToolSet {

class UpgradeLineInfo {
public:
    explicit UpgradeLineInfo(int32_t lineNumber);

    // Observers are not owned; they are called in the order they were added.
    void AddObserver(Observer* observer);
    // Erases the first occurrence; nothing when absent.
    void RemoveObserver(Observer* observer);
    // One event of the line. For EventText it first takes the line's text into Log and hands
    // it to every observer's OnText; then every observer's OnEvent, for every code.
    void Update(int32_t code, int32_t value);

    int32_t LineNumber() const { return lineNumber_; }

    // A receiver that talks on a waiting line for hours must not grow the window without end.
    // The oldest text goes in cuts of at least kLogSlack bytes, so a line of text does not
    // cost a move of the whole log.
    static constexpr std::size_t kLogLimit = 1u << 20;
    static constexpr std::size_t kLogSlack = 64u << 10;

    // The newest text received on the line: at least the last kLogLimit bytes, never more
    // than kLogLimit + kLogSlack.
    std::string Log;

private:
    std::vector<Observer*> observers_;
    int32_t lineNumber_;
};

}  // namespace KelmorToolSet
