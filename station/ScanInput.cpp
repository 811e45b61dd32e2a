/*
 * Sorts scanned lines into port choices and unit codes, carrying the chosen port from one Take
 * call to the next in chosen_.
 */
#include "ScanInput.h"

namespace KelmorToolSet {

namespace {

std::string Trimmed(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

ScanInput::ScanInput(std::vector<std::string> labels) : labels_(std::move(labels)) {}

std::optional<int32_t> ScanInput::LineLabelled(const std::string& text) const
{
    for (std::size_t line = 0; line < labels_.size(); ++line)
        if (!labels_[line].empty() && labels_[line] == text)
            return static_cast<int32_t>(line);
    return std::nullopt;
}

ScanOutcome ScanInput::Take(const std::string& scanned)
{
    ScanOutcome outcome;
    const std::string text = Trimmed(scanned);
    if (text.empty())
        return outcome;
    // Labels are tried first, so text equal to a label is never taken as a code, and a second
    // label replaces the earlier choice.
    if (const std::optional<int32_t> line = LineLabelled(text)) {
        chosen_ = line;
        outcome.kind = ScanOutcome::Kind::PortChosen;
        outcome.line = *line;
        return outcome;
    }
    if (!chosen_ && labels_.size() == 1)
        chosen_ = 0;
    if (!chosen_) {
        outcome.kind = ScanOutcome::Kind::NoPort;
        outcome.code = text;
        return outcome;
    }
    outcome.kind = ScanOutcome::Kind::Code;
    outcome.line = *chosen_;
    outcome.code = text;
    chosen_.reset();
    return outcome;
}

}  // namespace KelmorToolSet
