/*
 * Judges whether the receiver asking on a port is another unit than the one in hand. The front end
 * notes the unit, its id and any scanned code, and the line's thread asks AnotherUnit. Both sides
 * reach the shared fields under lock_.
 */
#include "ReceiverGate.h"

#include <string_view>

#include "station/UnitIdPattern.h"

namespace KelmorToolSet {

ReceiverGate::ReceiverGate(std::shared_ptr<const UnitIdPattern> pattern) : pattern_(std::move(pattern)) {}

void ReceiverGate::SetPattern(std::shared_ptr<const UnitIdPattern> pattern)
{
    std::lock_guard<std::mutex> hold(lock_);
    pattern_ = std::move(pattern);
}

void ReceiverGate::UnitInHand(std::optional<std::string> unitId)
{
    std::lock_guard<std::mutex> hold(lock_);
    // Only the step from no unit to one clears the scan; a repeated call, say once the id is
    // known, keeps it.
    if (!inHand_)
        codeScanned_ = false;
    inHand_ = true;
    unitId_ = std::move(unitId);
}

void ReceiverGate::NoUnit()
{
    std::lock_guard<std::mutex> hold(lock_);
    inHand_ = false;
    unitId_.reset();
    codeScanned_ = false;
}

void ReceiverGate::CodeScanned()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (inHand_)
        codeScanned_ = true;
}

std::optional<std::string> ReceiverGate::NewestId(const UnitIdPattern& pattern, const std::string& text)
{
    std::optional<std::string> newest;
    const std::string_view heard(text);
    std::size_t from = 0;
    while (from < heard.size()) {
        const std::size_t end = heard.find_first_of("\r\n", from);
        if (end == std::string_view::npos)
            break;  // a line still being printed may not be whole yet
        // A CR LF pair leaves an empty piece between its two characters, which is skipped.
        if (end > from)
            if (std::optional<std::string> id = pattern.FirstIn(heard.substr(from, end - from)))
                newest = std::move(id);
        from = end + 1;
    }
    return newest;
}

bool ReceiverGate::AnotherUnit(const std::string& heardSinceQuiet) const
{
    std::shared_ptr<const UnitIdPattern> pattern;
    std::optional<std::string> unitId;
    {
        // Copying lets the text search run without the lock, and the shared pointer keeps the
        // pattern alive if SetPattern replaces it meanwhile.
        std::lock_guard<std::mutex> hold(lock_);
        if (!inHand_)
            return false;
        if (codeScanned_)
            return true;
        pattern = pattern_;
        unitId = unitId_;
    }
    if (!pattern || !unitId)
        return false;
    const std::optional<std::string> heardId = NewestId(*pattern, heardSinceQuiet);
    return heardId && *heardId != *unitId;
}

}  // namespace KelmorToolSet
