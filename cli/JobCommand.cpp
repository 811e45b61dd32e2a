// upgradectl job: a station job checked before a line runs it, and written from the file it
// loads so that its hash and its paths are never typed by hand.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <system_error>

#include "AddFile.h"
#include "Commands.h"
#include "PortOpenCheck.h"
#include "TextFields.h"
#include "central/CentralUrl.h"
#include "engine/PortLabel.h"
#include "records/RecordStoreCheck.h"
#include "records/RecordsPath.h"
#include "records/Sha256.h"
#include "station/FileGuard.h"
#include "station/JobFile.h"
#include "upgradefile/DataType.h"
#include "upgradefile/FileProblem.h"

namespace upgradectl {

using namespace KelmorToolSet;

namespace {

namespace fs = std::filesystem;

struct JobNewOptions {
    std::string path;
    std::string file;
    std::string name;
    std::vector<std::string> ports;
    bool force = false;
};

// Text from a job file for the terminal: UTF-8 stays as written, control characters (C1 ones
// included, which some terminals obey) are shown escaped.
std::string Shown(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (byte >= 0x20 && byte != 0x7F && !c1) {
            out.push_back(text[i]);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", c1 ? static_cast<unsigned char>(text[++i]) : byte);
        out += escaped;
    }
    return out;
}

// What the file holds, as the add sequence reads it; when it does not load, the file and
// why, for the job's problems.
std::string ShowEntries(const std::string& path)
{
    UpgradeList list;
    const AddResult added = AddUpgradeFile(list, path);
    if (!added.Added()) {
        std::cout << "file holds:    nothing, it does not load\n";
        return FileProblem(path, added);
    }
    std::cout << "file holds:    " << (added.fromPackage ? "package, " : "rs232, ") << list.Count()
              << (list.Count() == 1 ? " entry" : " entries") << "\n";
    for (unsigned i = 0; i < list.Count(); ++i) {
        const Rs232Header& header = list.Get(i)->Header;
        const char* type = DataTypeName(header.DataType);
        std::cout << "  entry " << i << ":     software version " << Printable(TrimPadding(header.SoftwareVer))
                  << ", data type " << unsigned(header.DataType) << " (" << (type ? type : "unknown") << ")\n";
    }
    return {};
}

// The store `station --job` would record into: the job's, else the program's own; and why it
// could not, if it could not.
std::string ShowRecords(const StationJob& job)
{
    const std::string path = job.records ? *job.records : DefaultRecordsPath();
    const std::string problem = RecordStoreProblem(path);
    std::cout << "records:       " << PrintablePath(path) << (job.records ? "" : " (the program's own store)")
              << (problem.empty() ? "" : "  CANNOT BE OPENED") << "\n";
    return problem.empty() ? problem : "cannot open the records store " + PrintablePath(path) + ": " + problem;
}

// Where `station --job` would forward the rows: the job's central database, else the one in
// UPGRADETOOL_CENTRAL; an address refused (libpq cannot read it, or it has no verified TLS
// connection and the job does not allow that) means no forwarding at all.
std::string ShowCentral(const StationJob& job)
{
    const std::string url = CentralUrlOrEnvironment(job.central ? *job.central : std::string());
    if (url.empty()) {
        std::cout << "central:       none\n";
        return {};
    }
    const CentralAddress address(url, job.insecureCentral);
    const std::string problem = CentralAddressRefusal(address);
    const char* state = !problem.empty() ? (CentralAddressProblem(url).empty() ? "  REFUSED" : "  NOT AN ADDRESS")
                        : InsecureCentralWarning(address).empty() ? ""
                                                                  : " (not verified: insecure_central = true)";
    std::cout << "central:       " << Shown(MaskPassword(url))
              << (job.central ? "" : std::string(" (from ") + kCentralEnvironment + ")") << state << "\n";
    return problem.empty() ? problem : std::string(job.central ? "central" : kCentralEnvironment) + ": " + problem;
}

// A hook's words, and why its program cannot run when it names a file that is not there.
std::string ShowHook(const char* key, const std::vector<std::string>& argv)
{
    const std::string label = std::string(key) + ":";
    std::cout << label << std::string(label.size() < 15 ? 15 - label.size() : 1, ' ');
    if (argv.empty()) {
        std::cout << "none\n";
        return {};
    }
    for (std::size_t i = 0; i < argv.size(); ++i)
        std::cout << (i ? " " : "") << Shown(argv[i]);
    const fs::path program = fs::u8path(argv.front());
    std::error_code error;
    const bool named = program.has_parent_path();
    const bool there = named && fs::is_regular_file(program, error);
    std::cout << (!named ? " (looked for on PATH when it runs)" : there ? "" : "  NOT THERE") << "\n";
    return named && !there ? std::string(key) + ": " + argv.front() + " is not there" : std::string();
}

// The settings, and why the records or the central database could not be used.
std::vector<std::string> ShowSettings(const StationJob& job)
{
    std::cout << "retries:       " << job.retries << "\n"
              << "health after:  "
              << (job.healthAfter ? std::to_string(job.healthAfter) + " failed units in a row" : std::string("off"))
              << "\n"
              << "units:         " << (job.units ? std::to_string(job.units) : std::string("until stopped")) << "\n"
              << "unit id:       " << (job.unitId ? Shown(*job.unitId) : std::string("not read")) << "\n";
    std::vector<std::string> problems;
    const std::string startHook = ShowHook("on_unit_start", job.onUnitStart);
    const std::string endHook = ShowHook("on_unit_end", job.onUnitEnd);
    if (!job.onUnitStart.empty() || !job.onUnitEnd.empty())
        std::cout << "hook limit:    " << job.hookTimeLimit << " s\n";
    for (const std::string& problem : {startHook, endHook, ShowRecords(job), ShowCentral(job)})
        if (!problem.empty())
            problems.push_back(problem);
    return problems;
}

// Each port by its slot, opened as the station opens it, and why the ones that cannot be
// opened cannot.
std::vector<std::string> ShowPorts(const StationJob& job)
{
    std::size_t labelWidth = 0, portWidth = 0;
    std::vector<std::string> names;
    for (const JobPort& port : job.ports) {
        labelWidth = std::max(labelWidth, Shown(port.label).size());
        portWidth = std::max(portWidth, PrintablePath(port.port).size());
        names.push_back(port.port);
    }
    const std::vector<std::string> opened = PortOpenProblems(names);
    std::vector<std::string> problems;
    std::cout << "ports:         " << job.ports.size() << "\n";
    for (std::size_t i = 0; i < job.ports.size(); ++i) {
        const std::string label = Shown(job.ports[i].label);
        const std::string name = PrintablePath(job.ports[i].port);
        std::cout << "  " << label << std::string(labelWidth - label.size(), ' ') << "  " << name
                  << std::string(portWidth - name.size(), ' ') << "  "
                  << (opened[i].empty() ? "opens" : "CANNOT OPEN: " + opened[i]) << "\n";
        if (!opened[i].empty())
            problems.push_back("port \"" + label + "\" (" + name + ") cannot be opened: " + opened[i]);
    }
    return problems;
}

int RunJobCheck(const std::string& path)
{
    StationJob job;
    try {
        job = LoadJobFile(path);
    } catch (const JobFileError& error) {
        std::cerr << "upgradectl: " << Shown(error.what()) << "\n";
        return 2;
    }
    std::vector<std::string> problems;
    std::cout << "job:           " << Shown(job.name) << "\n"
              << "job SHA-256:   " << job.sha256 << "\n"
              << "file:          " << PrintablePath(job.file) << "\n";
    const std::string hashProblem = FileHashProblem(job.file, job.fileSha256);
    std::cout << "file SHA-256:  " << (hashProblem.empty() ? job.fileSha256 + ", as the job expects" : hashProblem)
              << "\n";
    std::error_code error;
    if (!hashProblem.empty())
        problems.push_back(hashProblem);
    // A file that is not there has nothing to show: the hash already said so.
    if (fs::is_regular_file(fs::u8path(job.file), error)) {
        const std::string fileProblem = ShowEntries(job.file);
        if (!fileProblem.empty())
            problems.push_back(fileProblem);
    }
    for (const std::vector<std::string>& more : {ShowSettings(job), ShowPorts(job)})
        problems.insert(problems.end(), more.begin(), more.end());
    if (problems.empty()) {
        std::cout << "the job can run\n";
        return 0;
    }
    std::cout << "the job cannot run\n";
    for (const std::string& problem : problems)
        std::cerr << "upgradectl: " << Shown(path) << ": " << problem << "\n";
    return 1;
}

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string TomlString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// `file` as the job names it: relative to the job's folder, so that the folder can move as a
// whole, unless the two share no root (another drive).
std::string FileAsWritten(const std::string& jobPath, const std::string& file)
{
    std::error_code folderError, targetError;
    // Symbolic links resolved first: "../" from a linked folder leads where the link points.
    const fs::path folder = fs::weakly_canonical(fs::absolute(fs::u8path(jobPath)).parent_path(), folderError);
    const fs::path target = fs::weakly_canonical(fs::absolute(fs::u8path(file)), targetError);
    if (!folderError && !targetError) {
        const fs::path relative = target.lexically_relative(folder);
        if (!relative.empty())
            return relative.generic_u8string();
    }
    return fs::absolute(fs::u8path(file)).u8string();
}

std::string JobText(const std::string& name, const std::string& file, const std::string& sha256,
                    const std::vector<LabelledPort>& ports)
{
    std::string text =
        "# A station job: upgradectl station --job FILE or upgradetool --job FILE runs it.\n"
        "# After any change: upgradectl job check FILE.\n"
        "name = " + TomlString(name) + "\n"
        "file = " + TomlString(file) + "\n"
        "sha256 = " + TomlString(sha256) + "\n"
        "# unit_id = 'S/N: *([0-9A-Z]{8})'  # finds a unit's own id in what it prints (the first group)\n"
        "# retries = 0                      # a failed unit asking again is served this many more times\n"
        "# health_after = 3                 # failed units in a row that say \"check the fixture\"; 0: never\n"
        "# units = 0                        # stop after this many units; 0: until stopped\n"
        "# records = \"records.sqlite\"       # the records store, relative to this file\n"
        "# central = \"postgresql://USER@HOST/DB?sslmode=verify-full&sslrootcert=/etc/upgradetool/ca.crt\"\n"
        "# insecure_central = false         # true: forward without a verified server, warned on every start\n"
        "# on_unit_start = [\"/usr/local/bin/mes-start\"]          # run as each unit starts: a program and its\n"
        "# on_unit_end = [\"/usr/local/bin/print-label\", \"zebra\"] # arguments, no shell; facts in UPGRADETOOL_*\n"
        "# hook_time_limit = 10             # seconds a hook may run before it is ended\n";
    for (const LabelledPort& port : ports)
        text += "\n[[port]]\nlabel = " + TomlString(port.label) + "\nport = " + TomlString(port.name) + "\n";
    return text;
}

bool WriteText(const fs::path& path, const std::string& text, std::string& reason)
{
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out)
        out.close();
    if (out)
        return true;
    reason = errno ? std::generic_category().message(errno) : "write error";
    return false;
}

// A name beside `path` that nothing uses, for writing the job before it takes its place.
fs::path FreeNameBeside(const fs::path& path)
{
    std::mt19937 random(std::random_device{}());
    std::error_code error;
    for (;;) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        fs::path candidate = path;
        candidate += suffix;
        if (!fs::exists(candidate, error))
            return candidate;
    }
}

// The ports as LABEL=PORT; empty (after saying why) when one lacks its label or port.
std::vector<LabelledPort> LabelledPortsOrSayWhy(const std::vector<std::string>& specs)
{
    std::vector<LabelledPort> ports;
    for (const std::string& spec : specs) {
        const LabelledPort port = SplitPortLabel(spec);
        if (port.label.empty() || port.name.empty()) {
            std::cerr << "upgradectl: job new: port \"" << Shown(spec) << "\": "
                      << (port.label.empty() ? "no label: a job names every port's slot, write LABEL=PORT"
                                             : "no port after the label")
                      << "\n";
            return {};
        }
        ports.push_back(port);
    }
    return ports;
}

int RunJobNew(const JobNewOptions& options)
{
    const std::vector<LabelledPort> ports = LabelledPortsOrSayWhy(options.ports);
    if (ports.empty())
        return 2;
    const fs::path path = fs::u8path(options.path);
    std::error_code error;
    if (!options.force && fs::exists(path, error)) {
        std::cerr << "upgradectl: job new: " << PrintablePath(options.path) << " exists (--force replaces it)\n";
        return 1;
    }
    UpgradeList list;
    if (!AddFileOrSayWhy(list, options.file).Added())
        return 1;
    const std::string sha256 = Sha256::FileHex(options.file);
    if (sha256.empty()) {
        std::cerr << "upgradectl: job new: " << PrintablePath(options.file) << " cannot be read\n";
        return 1;
    }
    const std::string name = options.name.empty() ? path.stem().u8string() : options.name;
    const std::string written = FileAsWritten(options.path, options.file);
    // Written beside and read back before it takes the name, so a job that would be refused
    // never replaces one that worked.
    const fs::path temporary = FreeNameBeside(path);
    std::string reason;
    if (!WriteText(temporary, JobText(name, written, sha256, ports), reason)) {
        fs::remove(temporary, error);
        std::cerr << "upgradectl: job new: cannot write " << PrintablePath(options.path) << " (" << reason << ")\n";
        return 1;
    }
    StationJob job;
    try {
        job = LoadJobFile(temporary.u8string());
    } catch (const JobFileError& refused) {
        fs::remove(temporary, error);
        // Said of the job's own name: the text and so every position would be the same there.
        std::string what = refused.what();
        if (what.rfind(temporary.u8string(), 0) == 0)
            what.replace(0, temporary.u8string().size(), options.path);
        std::cerr << "upgradectl: job new: the job would be refused: " << Shown(what) << "\n";
        return 2;
    }
    fs::rename(temporary, path, error);
    if (error && options.force) {
        // Some systems rename onto no existing name: the old job goes first.
        fs::remove(path, error);
        fs::rename(temporary, path, error);
    }
    if (error) {
        std::cerr << "upgradectl: job new: cannot write " << PrintablePath(options.path) << " (" << error.message()
                  << ")\n";
        fs::remove(temporary, error);
        return 1;
    }
    std::cout << "wrote " << PrintablePath(options.path) << ": " << job.ports.size()
              << (job.ports.size() == 1 ? " port" : " ports") << ", file " << PrintablePath(written)
              << " with SHA-256 " << sha256 << "\n"
              << "job:         " << Shown(job.name) << "\n"
              << "job SHA-256: " << job.sha256 << "\n";
    return 0;
}

}  // namespace

void AddJobCommand(CLI::App& app, int& exitCode)
{
    CLI::App* job = app.add_subcommand("job", "Check or write a station job file");
    job->require_subcommand(1);

    auto checkPath = std::make_shared<std::string>();
    CLI::App* check = job->add_subcommand("check", "Show what a job will do, and whether it can run now");
    check->add_option("FILE", *checkPath, "the job file")->required();
    check->callback([checkPath, &exitCode] { exitCode = RunJobCheck(*checkPath); });

    auto options = std::make_shared<JobNewOptions>();
    CLI::App* create = job->add_subcommand("new", "Write a job for an upgrade file or package and its ports");
    create->add_option("FILE", options->path, "the job file to write")->required();
    create->add_option("--file", options->file, "the .rs232 upgrade file or .pck package the job loads")->required();
    create->add_option("--name", options->name, "the job's name (default: the job file's name)")
        ->check([](const std::string& name) { return name.empty() ? std::string("the name is empty") : std::string(); });
    create->add_option("--port", options->ports, "LABEL=PORT: a fixture slot and its port (repeat for each)")
        ->required();
    create->add_flag("--force", options->force, "replace FILE when it exists");
    create->callback([options, &exitCode] { exitCode = RunJobNew(*options); });
}

}  // namespace upgradectl
