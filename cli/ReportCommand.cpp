// upgradectl report: the line report over the local records store or the central database:
// units per hour, yield per slot and per software version, failures ranked, slots that need
// a hand, units upgraded more than once. As a terminal table, the JSON document, or the
// self-contained HTML page.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include <unistd.h>

#include "CentralOption.h"
#include "Commands.h"
#include "ReportTable.h"
#include "TextFields.h"
#include "TimeRangeOption.h"
#include "central/CentralUrl.h"
#include "records/RecordsPath.h"
#include "records/StablePortName.h"
#include "report/ReportDocument.h"
#include "report/ReportHtml.h"
#include "report/ReportSources.h"

namespace upgradectl {

using namespace KelmorToolSet;
namespace fs = std::filesystem;

namespace {

// Exit code for a time range that cannot be used; a failed read or write gives 1 instead.
constexpr int kUsage = 2;
// Without --since or --until a report covers the day just past.
constexpr auto kDefaultSpan = std::chrono::hours(24);

// CLI11 keeps references to these fields and fills them while parsing, so the object must outlive
// that. An empty `path`, `central` or `html` means the option was not given.
struct ReportOptions {
    std::string path;
    std::string central;
    bool insecureCentral = false;
    TimeRangeTexts times;
    std::vector<std::string> stations;
    std::vector<std::string> ports;
    std::string html;
    bool json = false;
};

// The time range given: up to now when it has no end, the day before its end when no start.
bool FillRange(RecordFilter& filter)
{
    // The end is settled first because the default start is counted back from it. With only
    // --until at noon on the 2nd, the report starts at noon on the 1st; with only --since, it runs
    // up to now.
    if (!filter.until)
        filter.until = RecordClock::now();
    if (!filter.since)
        filter.since = *filter.until - kDefaultSpan;
    // Equal ends pass. A --since in the future without an --until is refused here, as the end has
    // just become now.
    if (*filter.until < *filter.since) {
        std::cerr << "upgradectl: --until " << FormatIsoTime(*filter.until) << " is before --since "
                  << FormatIsoTime(*filter.since) << "\n";
        return false;
    }
    return true;
}

// Gives nothing when the times cannot be read or are reversed, which RunReport turns into kUsage.
std::optional<RecordFilter> FilterFrom(const ReportOptions& options)
{
    RecordFilter filter;
    if (!ReadTimeRange(options.times, filter) || !FillRange(filter))
        return std::nullopt;
    filter.stations = options.stations;
    // A port is recorded under its stable name; the name the operator types finds it too.
    for (const std::string& port : options.ports) {
        // The typed name stays in the list beside the stable one, so rows under either name match.
        // When both are the same, it is added once.
        filter.ports.push_back(port);
        const std::string stable = StablePortName(port);
        if (stable != port)
            filter.ports.push_back(stable);
    }
    return filter;
}

// The scope describes the source for the report and also steers BuildDocument, which picks its
// reader by `sourceKind`. The central address in it has its password masked, so connecting has to
// use `options.central`.
ReportScope ScopeOf(const ReportOptions& options, const RecordFilter& filter)
{
    ReportScope scope;
    scope.filter = filter;
    if (!options.central.empty()) {
        scope.sourceKind = "central";
        scope.sourceWhere = MaskPassword(options.central);
    } else {
        scope.sourceKind = "local";
        const std::string path = options.path.empty() ? DefaultRecordsPath() : options.path;
        std::error_code error;
        const fs::path absolute = fs::absolute(fs::u8path(path), error);
        // The path is made absolute and tidied by its text alone: "./a/../r.sqlite" run from /srv
        // becomes "/srv/r.sqlite", whether or not the file exists. If the current directory cannot
        // be found, the path stays as it was given. BuildDocument opens the local store by this
        // same string.
        scope.sourceWhere = error ? path : absolute.lexically_normal().u8string();
    }
    return scope;
}

// Rows go into the builder one by one as the reader hands them over, and the document is made once
// reading has ended. The callbacks refer to the local builder, so they are valid only during this
// call.
nlohmann::json BuildDocument(const ReportOptions& options, const ReportScope& scope)
{
    ReportBuilder builder(scope);
    const ReportRowSink add = [&builder](const ReportRow& row) { builder.Add(row); };
    // The central reader gets a second callback that restarts the builder; the local reader has
    // none.
    if (scope.sourceKind == "central")
        ReadCentralReportRows(CentralAddress(options.central, options.insecureCentral), scope.filter, add,
                              [&builder] { builder.Restart(); });
    else
        ReadLocalReportRows(scope.sourceWhere, scope.filter, add);
    return builder.Document();
}

// Written beside the file and renamed onto it, so a page being read is never half-written.
void WriteHtml(const std::string& file, const std::string& page)
{
    const fs::path target = fs::u8path(file);
    fs::path temporary = target;
    // The process id keeps two runs writing the same page apart: process 4711 writes
    // "report.html.part-4711". Staying in the target's directory lets the rename work within one
    // file system.
    temporary += ".part-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(page.data(), static_cast<std::streamsize>(page.size()));
        // Closed before the check because buffered bytes may only reach the disk now, and a full
        // disk shows up as a failed stream at this point. A file that could not be opened is
        // caught by the same check.
        out.close();
        if (!out) {
            // A failure to remove the partial file is dropped, so the error reported is the one
            // from writing.
            std::error_code ignored;
            fs::remove(temporary, ignored);
            throw std::runtime_error("cannot write " + file);
        }
    }
    std::error_code error;
    fs::rename(temporary, target, error);
    if (error) {
        fs::remove(temporary, error);
        throw std::runtime_error("cannot write " + file + ": " + error.message());
    }
}

// Each form is drawn from the same document, so their figures agree. With --html the page goes to
// the file and standard output gets one line about it.
void Print(const ReportOptions& options, const nlohmann::json& document)
{
    if (options.json) {
        std::cout << document.dump(2) << "\n";
    } else if (!options.html.empty()) {
        WriteHtml(options.html, ReportHtml(document));
        std::cout << "report: " << PrintablePath(options.html) << " (" << document["totals"]["units"].get<long long>()
                  << " units, " << document["range"]["since"].get<std::string>() << " to "
                  << document["range"]["until"].get<std::string>() << ")\n";
    } else {
        PrintReportTable(std::cout, document);
    }
}

// Returns 0 when the report was written, 1 when reading or writing failed and kUsage for an
// unusable range.
int RunReport(const ReportOptions& options)
{
    const std::optional<RecordFilter> filter = FilterFrom(options);
    if (!filter)
        return kUsage;
    try {
        // The document is complete before Print writes anything, so a read that fails halfway
        // leaves no partial report on standard output.
        Print(options, BuildDocument(options, ScopeOf(options, *filter)));
    } catch (const std::exception& error) {
        // The store's and the central database's reasons; neither holds a password.
        std::cout.flush();
        std::cerr << "upgradectl: " << Printable(error.what()) << "\n";
        return 1;
    }
    std::cout.flush();
    // Tested after the flush, since a full disk or a closed pipe may only show once the buffer is
    // written. The run then ends with 1 although the report itself was built.
    return std::cout ? 0 : 1;
}

}  // namespace

void AddReportCommand(CLI::App& app, int& exitCode)
{
    // Shared because the callback runs after this function has returned; its copy of the pointer
    // keeps the fields CLI11 writes to alive. `exitCode` is held by reference, so the caller's
    // variable must last through parsing.
    auto options = std::make_shared<ReportOptions>();
    CLI::App* report = app.add_subcommand(
        "report", "The line report: units per hour, yield per slot and version, failures, slots to check");
    CLI::Option* records = report->add_option("--records", options->path,
                                              "the records store (default: $UPGRADETOOL_RECORDS, else "
                                              "$XDG_DATA_HOME/upgradetool/records.sqlite)")
                               ->type_name("PATH");
    // Giving --central together with --records is a parse error, so ScopeOf never has to choose
    // between two named sources.
    report->add_option("--central", options->central,
                       "report on the central PostgreSQL database the stations forward to, e.g. "
                       "postgresql://USER@HOST/DB?sslmode=verify-full")
        ->type_name("URL")
        ->check(CentralAddressCheck())
        ->excludes(records);
    AddInsecureCentralOption(*report, "--central", options->central, options->insecureCentral);
    report->add_option("--station", options->stations, "units of this station (host name; repeat for several)")
        ->type_name("NAME");
    report->add_option("--port", options->ports, "units on this port (repeat for several)")->type_name("P");
    AddTimeRangeOptions(*report, options->times);
    CLI::Option* html = report->add_option("--html", options->html,
                                           "write the report as one self-contained HTML page to FILE")
                            ->type_name("FILE");
    // Excluding --html here means Print's test of `json` first never hides a requested page.
    report->add_flag("--json", options->json, "print the report's figures as one JSON document")->excludes(html);
    report->footer("Without --since and --until: the last 24 hours.\n");
    report->callback([options, &exitCode] { exitCode = RunReport(*options); });
}

}  // namespace upgradectl
