#include "ProgressView.h"

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "RecordsOutput.h"
#include "RowLayout.h"
#include "StandardOutput.h"
#include "TextFields.h"
#include "TerminalSize.h"
#include "engine/EventCode.h"
#include "engine/LineProgress.h"
#include "records/RecordTypes.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

// Narrower than this, a row has no room for a bar worth reading: plain lines instead.
constexpr std::size_t kNarrowestBars = 40;
// Where the terminal does not say its width.
constexpr std::size_t kAssumedColumns = 80;
constexpr auto kRoutineRedraw = std::chrono::milliseconds(100);
constexpr auto kQuietRedraw = std::chrono::seconds(1);
// A terminal resized goes on rewrapping what it shows for a moment: rows drawn meanwhile would
// be found again in the wrong place.
constexpr auto kResizeSettle = std::chrono::milliseconds(200);

constexpr const char* kFailedColour = "\x1b[31m";
constexpr const char* kNoColour = "\x1b[0m";

const char* NameOf(int32_t code)
{
    const char* name = EventName(code);
    return name ? name : "Unknown";
}

nlohmann::json PortJson(const PortView& port, int line)
{
    nlohmann::json object = {{"line", line}, {"port", port.port}};
    if (!port.label.empty())
        object["label"] = port.label;
    return object;
}

std::string FixtureWords(const PortView& port, bool check, unsigned failedInRow)
{
    return ShownName(port) + (check ? ": check the fixture: " + std::to_string(failedInRow) + " failed in a row"
                                    : ": fixture fine again (a unit succeeded)");
}

// Columns a drawn row takes: its colour codes take none.
std::size_t VisibleWidth(const std::string& row)
{
    std::string plain;
    for (std::size_t at = 0; at < row.size(); ++at) {
        if (row[at] == '\x1b') {
            at = row.find('m', at);
            if (at == std::string::npos)
                break;
            continue;
        }
        plain += row[at];
    }
    return DisplayWidth(plain);
}

// What a plain line says of a port: "sending 45 %", "writing flash 98 %", "OK",
// "failed: Flash write error".
std::string PlainWords(const PortView& port)
{
    if (port.activity == PortActivity::Other)
        return port.state;
    return port.state + " " + std::to_string(port.activityPercent) + " %";
}

// One line per change of what a port is doing: a percentage that moves, a state that changes.
// The same words twice (a port that keeps failing to open, for the same reason) are said once.
class PlainLines {
public:
    void Show(const PortView& port, int line)
    {
        if (line < 0)
            return;
        if (said_.size() <= static_cast<std::size_t>(line))
            said_.resize(static_cast<std::size_t>(line) + 1);
        const std::string words = PlainWords(port);
        if (words.empty() || words == said_[static_cast<std::size_t>(line)])
            return;
        said_[static_cast<std::size_t>(line)] = words;
        std::cout << Printable(ShownName(port)) << ": " << words << "\n" << std::flush;
    }

private:
    std::vector<std::string> said_;
};

// Live rows redrawn in place under the messages, each fitted to the terminal's width; at most
// ten redraws a second so thousands of blocks a second cost nothing on the terminal.
class BarView : public ProgressView {
public:
    BarView() : colour_(TerminalTakesColour()), seenColumns_(Columns()) { WatchTerminalResize(); }

    // An event changes its own line's row: only that row is taken, and the frame is drawn at
    // most ten times a second (what is not drawn now is drawn at the next refresh).
    void OnEvent(const std::vector<PortView>& ports, int line, int32_t, int32_t) override
    {
        TakeRow(ports, line);
        if (Narrow()) {
            BackToFirstRow();
            ClearBelow();
            plain_.Show(ports[static_cast<std::size_t>(line)], line);
            return;
        }
        DrawWhenDue();
    }
    void Refresh(const std::vector<PortView>& ports) override
    {
        ports_ = ports;
        if (Settling())
            return;
        const auto since = Clock::now() - lastDraw_;
        if (since >= kRoutineRedraw && (since >= kQuietRedraw || Frame(Columns()) != drawn_))
            Draw();
    }
    // Messages scroll above the rows, broken to the terminal's width.
    void Say(const std::string& text) override
    {
        BackToFirstRow();
        const std::size_t width = Narrow() ? 0 : Columns() - 1;
        std::size_t from = 0;
        for (std::size_t end = text.find('\n'); from <= text.size(); end = text.find('\n', from)) {
            const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
            for (const std::string& piece : WrapText(line, width))
                WriteLine(piece);
            if (end == std::string::npos)
                break;
            from = end + 1;
        }
        if (!finished_)
            Draw();
        ClearBelow();
        std::cout << std::flush;
    }
    void Finish(const std::vector<PortView>& ports) override
    {
        ports_ = ports;
        seenColumns_ = Columns();
        settleUntil_ = {};
        Draw();
        finished_ = true;
        drawnRows_.clear();
    }
    void OnUnitId(const std::vector<PortView>& ports, int line) override
    {
        TakeRow(ports, line);
        DrawWhenDue();
    }
    void OnFixture(const std::vector<PortView>& ports, int line, bool check, unsigned failedInRow) override
    {
        ports_ = ports;
        Say(FixtureWords(ports[static_cast<std::size_t>(line)], check, failedInRow));
    }
    void OnRecord(const Record&) override {}
    void SetFooter(const std::string& footer) override { footer_ = footer; }

private:
    using Clock = std::chrono::steady_clock;

    std::size_t Columns() const
    {
        const unsigned columns = TerminalColumns();
        return columns > 0 ? columns : kAssumedColumns;
    }
    bool Narrow() const { return Columns() < kNarrowestBars; }

    void TakeRow(const std::vector<PortView>& ports, int line)
    {
        const std::size_t at = static_cast<std::size_t>(line);
        if (ports_.size() == ports.size() && at < ports.size())
            ports_[at] = ports[at];
        else
            ports_ = ports;
    }
    void DrawWhenDue()
    {
        if (Clock::now() - lastDraw_ >= kRoutineRedraw)
            Draw();
    }

    // The rows and the footer as they would be drawn now. One column is left free: a
    // terminal that wraps at its last column would otherwise push the cursor a line on.
    std::vector<std::string> Frame(std::size_t columns) const
    {
        std::vector<std::string> rows;
        if (ports_.empty() || columns < kNarrowestBars)
            return rows;
        const std::size_t width = columns - 1;
        const std::size_t names = NameColumn(ports_, width);
        for (const PortView& port : ports_) {
            const std::string row = LayoutRow(port, width, names);
            rows.push_back(colour_ && port.failed ? kFailedColour + row + kNoColour : row);
        }
        if (!footer_.empty())
            rows.push_back(FitText(footer_, width));
        return rows;
    }

    // Back to the first row drawn, to write over it. A terminal narrowed since then may have
    // rewrapped each row onto several lines. Nothing is cleared from here: a clear from the top
    // of the screen would push the old rows into some terminals' scrollback.
    void BackToFirstRow()
    {
        if (drawnRows_.empty())
            return;
        const std::size_t columns = Columns();
        std::size_t lines = 0;
        for (const std::size_t width : drawnRows_)
            lines += columns < drawnColumns_ && width > columns ? (width + columns - 1) / columns : 1;
        std::cout << "\r\x1b[" << lines << "A";
        drawnRows_.clear();
    }
    // A line over whatever was there.
    static void WriteLine(const std::string& text) { std::cout << text << "\x1b[K\n"; }
    // What is left of the old rows below the last line written.
    static void ClearBelow() { std::cout << "\x1b[J"; }

    // True while a resize just noticed (signalled, or a width that changed) settles.
    bool Settling()
    {
        const auto now = Clock::now();
        const std::size_t columns = Columns();
        if (TakeTerminalResized() || columns != seenColumns_) {
            seenColumns_ = columns;
            settleUntil_ = now + kResizeSettle;
        }
        return now < settleUntil_;
    }

    void Draw()
    {
        if (finished_ || Settling())
            return;
        // Measured once: the rows are written, and later found again, at this width.
        const std::size_t columns = Columns();
        const std::vector<std::string> frame = Frame(columns);
        BackToFirstRow();
        for (const std::string& row : frame) {
            WriteLine(row);
            drawnRows_.push_back(VisibleWidth(row));
        }
        ClearBelow();
        std::cout << std::flush;
        drawn_ = frame;
        drawnColumns_ = columns;
        lastDraw_ = Clock::now();
    }

    const bool colour_;
    std::size_t seenColumns_;
    std::vector<PortView> ports_;
    std::vector<std::string> drawn_;
    std::vector<std::size_t> drawnRows_;  // the columns each row drawn takes
    std::size_t drawnColumns_ = 0;
    Clock::time_point settleUntil_{};
    Clock::time_point lastDraw_{};
    std::string footer_;
    bool finished_ = false;
    PlainLines plain_;
};

// One line in words whenever a port's state or its percentage changes.
class LineView : public ProgressView {
public:
    void OnEvent(const std::vector<PortView>& ports, int line, int32_t, int32_t) override
    {
        plain_.Show(ports[static_cast<std::size_t>(line)], line);
    }
    void Say(const std::string& text) override { std::cout << text << "\n" << std::flush; }
    void Finish(const std::vector<PortView>&) override {}
    void OnFixture(const std::vector<PortView>& ports, int line, bool check, unsigned failedInRow) override
    {
        Say(FixtureWords(ports[static_cast<std::size_t>(line)], check, failedInRow));
    }
    void OnUnitId(const std::vector<PortView>& ports, int line) override
    {
        const PortView& port = ports[static_cast<std::size_t>(line)];
        std::cout << ShownName(port) << ": unit " << Printable(port.unitId) << "\n" << std::flush;
    }
    void OnRecord(const Record& record) override
    {
        std::cout << record.portLabel.value_or(record.port) << ": record " << record.id << " " << record.result;
        if (record.unitId)
            std::cout << " unit " << Printable(*record.unitId);
        std::cout << "\n" << std::flush;
    }

private:
    PlainLines plain_;
};

class JsonView : public ProgressView {
public:
    void OnEvent(const std::vector<PortView>& ports, int line, int32_t code, int32_t value) override
    {
        const PortView& port = ports[static_cast<std::size_t>(line)];
        nlohmann::json event = PortJson(port, line);
        event["event"] = NameOf(code);
        event["code"] = code;
        event["value"] = value;
        event["percent"] = ProgressPercent(port.progress);
        std::cout << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    }
    // Summaries go to standard error so standard output stays one JSON object per line.
    void Say(const std::string& text) override { std::cerr << text << "\n"; }
    void Finish(const std::vector<PortView>&) override {}
    void OnFixture(const std::vector<PortView>& ports, int line, bool check, unsigned failedInRow) override
    {
        nlohmann::json event = PortJson(ports[static_cast<std::size_t>(line)], line);
        event["check_fixture"] = check;
        event["failed_in_row"] = failedInRow;
        std::cout << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    }
    void OnUnitId(const std::vector<PortView>& ports, int line) override
    {
        const PortView& port = ports[static_cast<std::size_t>(line)];
        nlohmann::json event = PortJson(port, line);
        event["unit_id"] = port.unitId;
        std::cout << event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    }
    void OnRecord(const Record& record) override
    {
        const nlohmann::ordered_json object = {{"record", RecordJson(record)}};
        std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n" << std::flush;
    }
};

}  // namespace

std::string ShownName(const PortView& port)
{
    return port.label.empty() ? port.port : port.label;
}

std::unique_ptr<ProgressView> MakeProgressView(ViewMode mode)
{
    switch (mode) {
    case ViewMode::Bars:
        return std::make_unique<BarView>();
    case ViewMode::Json:
        return std::make_unique<JsonView>();
    case ViewMode::Lines:
        break;
    }
    return std::make_unique<LineView>();
}

ViewMode ChooseViewMode(bool json)
{
    if (json)
        return ViewMode::Json;
    return StandardOutputIsTerminal() ? ViewMode::Bars : ViewMode::Lines;
}

}  // namespace upgradectl
