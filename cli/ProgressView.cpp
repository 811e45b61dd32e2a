#include "ProgressView.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "RecordsOutput.h"
#include "StandardOutput.h"
#include "engine/EventCode.h"
#include "engine/LineProgress.h"
#include "records/RecordTypes.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

const char* NameOf(int32_t code)
{
    const char* name = EventName(code);
    return name ? name : "Unknown";
}

// A unit's id comes from what its receiver printed: control bytes never reach the terminal.
std::string Printable(const std::string& text)
{
    std::string shown = text;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return shown;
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

// Live bars redrawn in place; at most a few redraws a second so thousands of blocks a second
// cost nothing on the terminal.
class BarView : public ProgressView {
public:
    void OnEvent(const std::vector<PortView>& ports, int, int32_t code, int32_t) override
    {
        const auto now = std::chrono::steady_clock::now();
        const bool routine = code == EventBlockSent || code == EventWriteProgress || code == EventText;
        if (routine && now - lastDraw_ < std::chrono::milliseconds(100))
            return;
        Draw(ports);
        lastDraw_ = now;
    }
    void Say(const std::string& text) override
    {
        Erase();
        std::cout << text << "\n" << std::flush;
    }
    void Finish(const std::vector<PortView>& ports) override
    {
        Draw(ports);
        drawnLines_ = 0;
    }
    void OnUnitId(const std::vector<PortView>& ports, int) override { Draw(ports); }
    void OnFixture(const std::vector<PortView>& ports, int line, bool check, unsigned failedInRow) override
    {
        Say(FixtureWords(ports[static_cast<std::size_t>(line)], check, failedInRow));
    }
    void OnRecord(const Record&) override {}
    void SetFooter(const std::string& footer) override { footer_ = footer; }

private:
    void Erase()
    {
        for (; drawnLines_ > 0; --drawnLines_)
            std::cout << "\x1b[1A\x1b[2K";
    }
    void Draw(const std::vector<PortView>& ports)
    {
        Erase();
        for (const PortView& port : ports) {
            const unsigned percent = std::min(ProgressPercent(port.progress), 100u);
            const int filled = static_cast<int>(percent * 30 / 100);
            std::string unit = port.unitId.empty() ? "" : "  unit " + Printable(port.unitId);
            if (!port.waitingCode.empty())
                unit += "  next " + Printable(port.waitingCode);
            std::printf("%-24s [%s%s] %3u%%  %s%s%s%s\n", ShownName(port).c_str(), std::string(filled, '#').c_str(),
                        std::string(30 - filled, '.').c_str(), percent, port.state.c_str(), unit.c_str(),
                        port.figures.empty() ? "" : "  ", port.figures.c_str());
        }
        if (!footer_.empty())
            std::printf("%s\n", footer_.c_str());
        std::fflush(stdout);
        drawnLines_ = static_cast<int>(ports.size()) + (footer_.empty() ? 0 : 1);
    }

    std::chrono::steady_clock::time_point lastDraw_{};
    int drawnLines_ = 0;
    std::string footer_;
};

// One line per event; block and write-progress events only when the percentage moves.
class LineView : public ProgressView {
public:
    void OnEvent(const std::vector<PortView>& ports, int line, int32_t code, int32_t value) override
    {
        const PortView& port = ports[static_cast<std::size_t>(line)];
        const unsigned percent = ProgressPercent(port.progress);
        // A port that keeps failing to open is tried every couple of seconds: said once.
        if (lastCode_.size() <= static_cast<std::size_t>(line))
            lastCode_.resize(static_cast<std::size_t>(line) + 1, -1);
        const int32_t before = lastCode_[static_cast<std::size_t>(line)];
        lastCode_[static_cast<std::size_t>(line)] = code;
        if (code == EventOpenFailed && before == EventOpenFailed)
            return;
        if (code == EventBlockSent || code == EventWriteProgress || code == EventText) {
            if (lastPercent_.size() <= static_cast<std::size_t>(line))
                lastPercent_.resize(static_cast<std::size_t>(line) + 1, ~0u);
            if (lastPercent_[static_cast<std::size_t>(line)] == percent)
                return;
            lastPercent_[static_cast<std::size_t>(line)] = percent;
        }
        std::cout << ShownName(port) << ": " << NameOf(code) << " " << value << " (" << percent << "%)\n" << std::flush;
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
    std::vector<unsigned> lastPercent_;
    std::vector<int32_t> lastCode_;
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
