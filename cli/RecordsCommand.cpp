// upgradectl records: what the records store holds, newest first, as a table, CSV or JSON,
// or counted per day and port; with --central the same from the central database, across
// stations.
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>

#include "CentralOption.h"
#include "Commands.h"
#include "RecordsOutput.h"
#include "StandardOutput.h"
#include "TextFields.h"
#include "TimeRangeOption.h"
#include "central/CentralRecords.h"
#include "central/CentralUrl.h"
#include "records/ForwardingLedger.h"
#include "records/RecordCsv.h"
#include "records/RecordStore.h"
#include "records/RecordsPath.h"
#include "records/StablePortName.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

struct RecordsOptions {
    std::string path;
    TimeRangeTexts times;
    std::string result;
    std::string unit, softwareVersion, fileSha256, jobSha256;  // empty: not asked for
    std::vector<std::string> ports;
    std::vector<std::string> stations;
    std::string central;
    bool insecureCentral = false;
    int64_t limit = 0;
    bool csv = false;
    bool json = false;
    bool raw = false;
    bool summary = false;
    bool entries = false;  // the table: every row, not a line per unit
    // Standard output is a terminal and --raw was not given: texts from receivers and other
    // stations must not drive it (titles, the clipboard, answers typed into the shell).
    bool escaped = false;
};

constexpr int kUsage = 2;

bool IsSha256Hex(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// An empty value would ask for nothing and find everything.
const CLI::Validator kNotEmpty([](std::string& value) { return value.empty() ? "an empty value" : ""; }, "");

// The filter the options ask for; empty (after saying why) when one of them is malformed.
std::optional<RecordFilter> FilterFrom(const RecordsOptions& options)
{
    RecordFilter filter;
    if (!ReadTimeRange(options.times, filter))
        return std::nullopt;
    if (!options.result.empty()) {
        filter.result = ResultFromName(options.result);
        if (!filter.result) {
            std::cerr << "upgradectl: --result: '" << Printable(options.result)
                      << "' is not one of running, ok, failed, canceled, port-lost, timeout, interrupted\n";
            return std::nullopt;
        }
    }
    // A port is recorded under its stable name; the name the operator types finds it too.
    for (const std::string& port : options.ports) {
        filter.ports.push_back(port);
        const std::string stable = StablePortName(port);
        if (stable != port)
            filter.ports.push_back(stable);
    }
    for (const auto& [text, name] : {std::pair{&options.fileSha256, "--file-sha256"},
                                     std::pair{&options.jobSha256, "--job-sha256"}}) {
        if (!text->empty() && !IsSha256Hex(*text)) {
            std::cerr << "upgradectl: " << name << ": '" << Printable(*text)
                      << "' is not a SHA-256 (64 hexadecimal digits)\n";
            return std::nullopt;
        }
    }
    filter.stations = options.stations;
    for (const auto& [text, field] : {std::pair{&options.unit, &filter.unit},
                                      std::pair{&options.softwareVersion, &filter.softwareVersion},
                                      std::pair{&options.fileSha256, &filter.fileSha256},
                                      std::pair{&options.jobSha256, &filter.jobSha256}})
        if (!text->empty())
            *field = *text;
    if (options.limit > 0)
        filter.limit = options.limit;
    return filter;
}

// Where the rows come from: the local store (none when there is no file yet) or the central
// database. Both answer the same questions.
struct RowSource {
    std::function<void(const RecordFilter&, const std::function<bool(const Record&)>&)> forEach;
    std::function<std::vector<Record>(const RecordFilter&)> query;
    std::function<std::vector<SummaryRow>(const RecordFilter&)> summarize;
};

RowSource EmptySource()
{
    return {[](const RecordFilter&, const std::function<bool(const Record&)>&) {},
            [](const RecordFilter&) { return std::vector<Record>{}; },
            [](const RecordFilter&) { return std::vector<SummaryRow>{}; }};
}

template <typename Store>
RowSource SourceOf(Store& store)
{
    return {[&store](const RecordFilter& filter, const std::function<bool(const Record&)>& row) { store.ForEach(filter, row); },
            [&store](const RecordFilter& filter) { return store.Query(filter); },
            [&store](const RecordFilter& filter) { return store.Summarize(filter); }};
}

// The store's forwarding, under its summary: how many rows wait to be sent and since when.
// Only for a store that forwards; the machine-readable forms keep it out of their output.
void PrintForwarding(const std::string& path, const RecordsOptions& options)
{
    ForwardingLedger ledger(path);
    // Masked again: a store written by an older version may hold a password its masking missed.
    const std::string destination = MaskPassword(ledger.Destination());
    if (destination.empty())
        return;
    const ForwardingBacklog backlog = ledger.Backlog();
    std::ostream& out = options.csv || options.json ? std::cerr : std::cout;
    if (backlog.rows == 0)
        out << "forwarding to " << Printable(destination) << ": every finished record sent\n";
    else
        out << "forwarding to " << Printable(destination) << ": " << backlog.rows
            << (backlog.rows == 1 ? " record" : " records") << " waiting to be sent since "
            << backlog.since.value_or("?") << "\n";
}

void PrintSummary(const RowSource& source, const RecordFilter& filter, const RecordsOptions& options)
{
    const std::vector<SummaryRow> rows = source.summarize(filter);
    if (options.csv)
        PrintSummaryCsv(std::cout, rows, options.escaped ? &Printable : nullptr);
    else if (options.json)
        PrintSummaryJson(std::cout, rows, options.escaped);
    else if (rows.empty())
        std::cout << "no records\n";
    else
        PrintSummaryTable(std::cout, rows);
}

// CSV and JSON go out row by row, so an export of every row never holds them all.
void PrintRows(const RowSource& source, const RecordFilter& filter, const RecordsOptions& options)
{
    // Central rows say which login delivered them.
    const bool central = !options.central.empty();
    if (options.csv)
        central ? WriteCentralCsvHeader(std::cout) : WriteCsvHeader(std::cout);
    if (options.csv || options.json) {
        source.forEach(filter, [&](const Record& record) {
            const CsvTextView view = options.escaped ? &Printable : nullptr;
            if (!options.csv)
                PrintRecordJson(std::cout, record, options.escaped);
            else
                central ? WriteCentralCsvRow(std::cout, record, view) : WriteCsvRow(std::cout, record, view);
            return true;
        });
        return;
    }
    const std::vector<Record> records = source.query(filter);
    if (records.empty())
        std::cout << "no records\n";
    else
        PrintRecordTable(std::cout, options.entries ? EveryEntry(records) : FoldUnitEntries(records),
                         StandardOutputIsTerminal(), !options.central.empty());
}

void Print(const RowSource& source, const RecordFilter& filter, const RecordsOptions& options)
{
    if (options.summary)
        PrintSummary(source, filter, options);
    else
        PrintRows(source, filter, options);
}

void PrintLocal(const RecordFilter& filter, const RecordsOptions& options)
{
    const std::string path = options.path.empty() ? DefaultRecordsPath() : options.path;
    // Looking must not create a store where there is none (a mistyped --records, say).
    if (!std::filesystem::exists(std::filesystem::u8path(path))) {
        std::cerr << "upgradectl: no records store at " << PrintablePath(path) << " (nothing recorded yet)\n";
        Print(EmptySource(), filter, options);
        return;
    }
    RecordStore store(path);
    Print(SourceOf(store), filter, options);
    if (options.summary)
        PrintForwarding(path, options);
}

int RunRecords(RecordsOptions& options)
{
    options.escaped = StandardOutputIsTerminal() && !options.raw;
    const std::optional<RecordFilter> filter = FilterFrom(options);
    if (!filter)
        return kUsage;
    try {
        if (options.central.empty()) {
            PrintLocal(*filter, options);
        } else {
            CentralRecords central({options.central, options.insecureCentral});
            Print(SourceOf(central), *filter, options);
        }
    } catch (const std::exception& error) {
        // The store's and the central database's reasons; neither holds a password.
        std::cout.flush();
        std::cerr << "upgradectl: " << Printable(error.what()) << "\n";
        return 1;
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}

}  // namespace

void AddRecordsCommand(CLI::App& app, int& exitCode)
{
    auto options = std::make_shared<RecordsOptions>();
    CLI::App* records = app.add_subcommand("records", "Show the record of upgrades, newest first");
    records->add_option("--records", options->path,
                        "the records store (default: $UPGRADETOOL_RECORDS, else "
                        "$XDG_DATA_HOME/upgradetool/records.sqlite)")
        ->type_name("PATH");
    AddTimeRangeOptions(*records, options->times);
    records->add_option("--port", options->ports, "attempts on this port (repeat for several)")->type_name("P");
    records->add_option("--station", options->stations, "attempts on this station (host name; repeat for several)")
        ->type_name("NAME");
    CLI::Option* central = records->add_option(
        "--central", options->central,
        "read the central PostgreSQL database the stations forward to, e.g. "
        "postgresql://USER@HOST/DB?sslmode=verify-full")
        ->type_name("URL")
        ->check(CentralAddressCheck());
    central->excludes("--records");
    AddInsecureCentralOption(*records, "--central", options->central, options->insecureCentral);
    records->add_option("--result", options->result,
                        "attempts with this result: running, ok, failed (or fail), canceled, port-lost, timeout, "
                        "interrupted")
        ->type_name("R");
    records->add_option("--unit", options->unit, "attempts for this unit: its own id or the code scanned for it")
        ->type_name("CODE")
        ->check(kNotEmpty);
    records->add_option("--software-version", options->softwareVersion,
                        "attempts that sent this software version (as the entry's header names it)")
        ->type_name("V")
        ->check(kNotEmpty);
    records->add_option("--file-sha256", options->fileSha256,
                        "attempts that sent the file or package with this SHA-256 (hex, either case)")
        ->type_name("H")
        ->check(kNotEmpty);
    records->add_option("--job-sha256", options->jobSha256,
                        "attempts made under the station job whose file has this SHA-256 (hex, either case)")
        ->type_name("H")
        ->check(kNotEmpty);
    records->add_option("--limit", options->limit, "at most N rows, the newest")
        ->type_name("N")
        ->check(CLI::PositiveNumber);
    CLI::Option* csv = records->add_flag("--csv", options->csv, "CSV: a header line of the column names, then RFC 4180 rows");
    CLI::Option* json = records->add_flag("--json", options->json, "one JSON object per row, column names as keys");
    csv->excludes(json);
    records->add_flag("--raw", options->raw,
                      "with --csv: texts byte for byte even on a terminal (into a file or a pipe they always are)")
        ->needs(csv);
    CLI::Option* summary =
        records->add_flag("--summary", options->summary, "counts of ok, failed and other per day and port");
    records->add_flag("--entries", options->entries,
                      "the table: a line for every entry a unit took (else one line per unit, its entries folded)")
        ->excludes(csv)
        ->excludes(json)
        ->excludes(summary);
    records->callback([options, &exitCode] { exitCode = RunRecords(*options); });
}

}  // namespace upgradectl
