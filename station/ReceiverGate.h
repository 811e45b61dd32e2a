#pragma once
// Whether a receiver that asks for an offered entry is the unit the line is serving or
// another one, decided on the line's own thread before the PC answers (UpgradeLine's request
// gate), on the evidence alone: a code scanned for the port while the unit was not taking an
// entry, or a greeting whose id differs from the unit's. Without a unit in hand (no package
// entry pending, no failed unit's retry open) there is nothing to tell apart.
// The line's watch keeps it up to date on the front end's thread; AnotherUnit runs on the line's.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace KelmorToolSet {

class UnitIdPattern;

class ReceiverGate {
public:
    // Without a pattern, ids are no evidence.
    explicit ReceiverGate(std::shared_ptr<const UnitIdPattern> pattern);
    void SetPattern(std::shared_ptr<const UnitIdPattern> pattern);

    // Front end. A unit is in hand, with its id when known.
    void UnitInHand(std::optional<std::string> unitId);
    // No unit is in hand: whoever asks next is a new unit anyway.
    void NoUnit();
    // A code was scanned for the port while the unit in hand was not taking an entry.
    void CodeScanned();

    // Any thread. True when `heardSinceQuiet` or a scanned code shows another unit asking.
    bool AnotherUnit(const std::string& heardSinceQuiet) const;
    // The newest id `pattern` finds in the complete lines of `text`; empty when none.
    static std::optional<std::string> NewestId(const UnitIdPattern& pattern, const std::string& text);

private:
    mutable std::mutex lock_;
    std::shared_ptr<const UnitIdPattern> pattern_;
    bool inHand_ = false;
    std::optional<std::string> unitId_;
    bool codeScanned_ = false;
};

}  // namespace KelmorToolSet
