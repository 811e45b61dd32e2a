/*
 * Turns the bytes of a TOML job file into a StationJob, or throws a JobFileError that names the
 * first mistake met. The bytes are read once, with a size limit, hashed, rewritten as ASCII and
 * parsed; ReadTop then walks the keys in file order and hands each value to a small checker such
 * as Text, Count or Command. Those checkers share the file's path for messages and its folder for
 * relative paths. Missing keys are looked for only after every key present has been checked.
 */
#include "JobFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "engine/NetworkPortName.h"
#include "records/Sha256.h"
#include "station/TomlAsciiText.h"
#include "station/UnitIdPattern.h"

namespace KelmorToolSet {

namespace {

namespace fs = std::filesystem;

// Anything larger is not a job someone wrote: most likely the firmware named by mistake.
constexpr std::size_t kLargestJobFile = 1 << 20;

// Upper limits handed to Count, which accepts the limit itself and has 0 as its lower bound.
constexpr long long kMostRetries = 10;
constexpr long long kMostHealthAfter = 100;
constexpr long long kMostUnits = 1000000000;
constexpr long long kMostHookSeconds = 600;

std::string ReadJobBytes(const std::string& path)
{
    const fs::path file = fs::u8path(path);
    std::error_code error;
    // A failed query counts as "not a folder" and is left for the open below to report. Folders
    // are caught first because on some platforms opening one succeeds and only the read fails.
    if (fs::is_directory(file, error))
        throw JobFileError(path + ": cannot be read (it is a folder)");
    // Cleared first, since a value left by an earlier call would give a wrong reason; if the open
    // leaves it at 0, the message says "cannot open".
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        const int code = errno;
        throw JobFileError(path + ": cannot be read (" +
                           (code ? std::generic_category().message(code) : std::string("cannot open")) + ")");
    }
    // One byte more than the limit is asked for, so an oversized file shows itself without being
    // read whole: 1048576 bytes pass, while 1048577 or more fill the buffer and are refused below.
    std::string bytes(kLargestJobFile + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the stream's eof and fail bits but not its bad bit, so
    // the ordinary short read goes on to the resize.
    if (in.bad())
        throw JobFileError(path + ": cannot be read (read error)");
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > kLargestJobFile)
        throw JobFileError(path + ": cannot be read (larger than 1 MiB: not a job file)");
    return bytes;
}

// The words carry their article so that they fit after "must be a string, not ".
const char* TypeName(toml::node_type type)
{
    switch (type) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number with a fraction";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date and time";
    case toml::node_type::none: break;
    }
    return "nothing";
}

std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The cast matters where char is signed: the bytes of a UTF-8 letter such as 0xC3 would be
// negative there, and so below 0x20. Tab and newline count as control characters too.
bool HasControlCharacter(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool IsSha256Hex(const std::string& text)
{
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// Changes A to F alone, which is enough for text that IsSha256Hex has passed: "9AF0" becomes
// "9af0".
std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'F')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A table's keys in the order the file has them, so that of several mistakes the first one
// in the file is the one reported (the table itself keeps them sorted by name).
std::vector<std::pair<const toml::key*, const toml::node*>> InFileOrder(const toml::table& table)
{
    // The entries point into `table`, so the table must outlive the returned list and stay
    // unchanged while it is used.
    std::vector<std::pair<const toml::key*, const toml::node*>> entries;
    for (auto&& [key, node] : table)
        entries.emplace_back(&key, &node);
    // The column decides between keys on one line, as in an inline table { port = "...", label =
    // "..." }, where `port` comes first although `label` sorts before it by name.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const toml::source_position& x = a.first->source().begin;
        const toml::source_position& y = b.first->source().begin;
        return x.line != y.line ? x.line < y.line : x.column < y.column;
    });
    return entries;
}

// Holds what all the checks of one file need. A check either returns a usable value or leaves
// through Refuse, so a half-filled job never reaches the caller.
class JobReader {
public:
    // For a bare file name the folder is empty, and joining a path to it leaves that path as it
    // was.
    explicit JobReader(const std::string& path) : path_(path), folder_(fs::u8path(path).parent_path()) {}

    StationJob Read()
    {
        const std::string bytes = ReadJobBytes(path_);
        StationJob job;
        job.path = path_;
        job.sha256 = Sha256::Hex(bytes.data(), bytes.size());
        // The parser reads an all-ASCII copy of the same meaning (see TomlAsciiText.h); the
        // job's hash stays that of the file's own bytes.
        const TomlAsciiText ascii = AsciiToml(bytes);
        // Text that could not be rewritten is refused before the parser sees it, with the place
        // given by the rewriting step.
        if (ascii.refused) {
            toml::source_position at{static_cast<toml::source_index>(ascii.refused->line),
                                     static_cast<toml::source_index>(ascii.refused->column)};
            Refuse(at, ascii.why);
        }
        toml::table root;
        // Syntax errors, a key given twice among them, end here before any single value is looked
        // at. They are turned into the same PATH:LINE:COLUMN form as the other refusals.
        try {
            root = toml::parse(std::string_view(ascii.text), std::string_view(path_));
        } catch (const toml::parse_error& error) {
            Refuse(error.source().begin, std::string(error.description()));
        }
        ReadTop(root, job);
        return job;
    }

private:
    // Being noreturn, it lets callers use a pointer right after testing it for null. A message
    // comes out as "job.toml:4:9: unknown key ...".
    [[noreturn]] void Refuse(const toml::source_position& at, const std::string& what) const
    {
        throw JobFileError(path_ + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + what);
    }
    [[noreturn]] void Refuse(const toml::node& at, const std::string& what) const { Refuse(at.source().begin, what); }

    // Fills `job` key by key and leaves the fields of absent keys at their defaults. The three
    // flags stand for the keys a job cannot do without.
    void ReadTop(const toml::table& root, StationJob& job)
    {
        bool hasFile = false, hasSha256 = false, hasPorts = false;
        for (const auto& [key, node] : InFileOrder(root)) {
            const std::string name(key->str());
            if (name == "name") {
                job.name = Text(name, *node);
            } else if (name == "file") {
                job.file = Resolved(Text(name, *node));
                hasFile = true;
            } else if (name == "sha256") {
                const std::string hex = Text(name, *node);
                if (!IsSha256Hex(hex))
                    Refuse(*node, "\"sha256\" must be 64 hex digits, the SHA-256 of the file");
                // Kept in lower case whichever case the file used, so the job holds one form of
                // the hash.
                job.fileSha256 = Lower(hex);
                hasSha256 = true;
            } else if (name == "unit_id") {
                job.unitId = UnitId(*node);
            } else if (name == "retries") {
                job.retries = Count(name, *node, kMostRetries);
            } else if (name == "health_after") {
                job.healthAfter = Count(name, *node, kMostHealthAfter);
            } else if (name == "units") {
                job.units = Count(name, *node, kMostUnits);
            } else if (name == "records") {
                job.records = Resolved(Text(name, *node));
            } else if (name == "central") {
                job.central = Text(name, *node);
            } else if (name == "serve") {
                job.serve = Text(name, *node);
            } else if (name == "serve_token") {
                job.serveToken = Resolved(Text(name, *node));
            } else if (name == "insecure_central") {
                // Nothing is converted here: the string "true" or the number 1 is refused, so the
                // setting is on only when the file says so plainly.
                if (!node->is_boolean())
                    Refuse(*node, std::string("\"insecure_central\" must be true or false, not ") +
                                      TypeName(node->type()));
                job.insecureCentral = node->as_boolean()->get();
            } else if (name == "on_unit_start") {
                job.onUnitStart = Command(name, *node);
            } else if (name == "on_unit_end") {
                job.onUnitEnd = Command(name, *node);
            } else if (name == "hook_time_limit") {
                // Count lets 0 through, so the lower bound of 1 needs its own check.
                job.hookTimeLimit = Count(name, *node, kMostHookSeconds);
                if (job.hookTimeLimit == 0)
                    Refuse(*node, "\"hook_time_limit\" must be at least 1 second");
            } else if (name == "port") {
                ReadPorts(*node, job);
                hasPorts = true;
            } else {
                Refuse(key->source().begin, "unknown key " + Quoted(name));
            }
        }
        // A missing key has no place of its own, so the start of the file is named instead.
        const toml::source_position top{1, 1};
        if (!hasFile)
            Refuse(top, "missing \"file\": the upgrade file or package the job loads");
        if (!hasSha256)
            Refuse(top, "missing \"sha256\": the SHA-256 the file must have");
        if (!hasPorts)
            Refuse(top, "missing \"port\": a job needs at least one [[port]] with a label and a port");
        // Text refuses an empty `name`, so an empty one here means the key was left out. Only the
        // last extension goes: "line.a.toml" gives "line.a".
        if (job.name.empty())
            job.name = fs::u8path(path_).stem().u8string();
    }

    // Writing [[port]] makes an array of tables, while a single [port] makes a plain table and is
    // refused with a hint. Ports are added in the order of the file.
    void ReadPorts(const toml::node& node, StationJob& job)
    {
        const toml::array* ports = node.as_array();
        if (!ports)
            Refuse(node, std::string("\"port\" must be an array of tables, not ") + TypeName(node.type()) +
                             ": write each port as [[port]]");
        if (ports->empty())
            Refuse(node, "\"port\" holds no port: a job needs at least one [[port]] with a label and a port");
        // Where each label and port was first given, to name it when it comes again.
        std::map<std::string, uint32_t> labelLines, portLines;
        for (const toml::node& element : *ports) {
            const toml::table* table = element.as_table();
            if (!table)
                Refuse(element, std::string("each port must be a table with a label and a port, not ") +
                                    TypeName(element.type()));
            JobPort port = ReadPort(*table);
            const auto label = labelLines.emplace(port.label, LineOf(*table, "label"));
            if (!label.second)
                Refuse(*table->get("label"), "label " + Quoted(port.label) + " is already used at line " +
                                                 std::to_string(label.first->second));
            const auto name = portLines.emplace(port.port, LineOf(*table, "port"));
            if (!name.second)
                Refuse(*table->get("port"), "port " + Quoted(port.port) + " is already used at line " +
                                                std::to_string(name.first->second));
            job.ports.push_back(std::move(port));
        }
    }

    // Checks one [[port]] by itself; whether its label or port is used twice is for ReadPorts to
    // find.
    JobPort ReadPort(const toml::table& table)
    {
        JobPort port;
        bool hasLabel = false, hasPort = false;
        for (const auto& [key, node] : InFileOrder(table)) {
            const std::string name(key->str());
            if (name == "label") {
                port.label = Text(name, *node);
                // Labels travel as LABEL=PORT, where a '/' or ':' before the '=' makes it part
                // of a port name instead.
                if (port.label.find_first_of("=/:") != std::string::npos)
                    Refuse(*node, "label " + Quoted(port.label) + " must not hold '=', '/' or ':'");
                hasLabel = true;
            } else if (name == "port") {
                port.port = Text(name, *node);
                // Only the verdict of the parse is used, and the port is kept as written. A name
                // that does not look like a network port is taken for a device path and not
                // checked further.
                NetworkPortName parsed;
                if (IsNetworkPortName(port.port) && !ParseNetworkPortName(port.port, parsed))
                    Refuse(*node, Quoted(port.port) + " is not a network port: write rfc2217://HOST:PORT or "
                                                      "socket://HOST:PORT");
                hasPort = true;
            } else {
                Refuse(key->source().begin, "unknown key " + Quoted(name) + " in a [[port]]");
            }
        }
        if (!hasLabel)
            Refuse(table, "this [[port]] has no \"label\": the name of its fixture slot");
        if (!hasPort)
            Refuse(table, "this [[port]] has no \"port\": a device path or a network port");
        return port;
    }

    // The table must hold `key`, as get returns null for one it does not have. The line is that of
    // the value.
    static uint32_t LineOf(const toml::table& table, const char* key)
    {
        return table.get(key)->source().begin.line;
    }

    // Gives the value of a key that must be a non-empty string on one line. An escape in the file
    // can put a control character into a value, so the parsed text is checked and not the file's
    // own spelling.
    std::string Text(const std::string& key, const toml::node& node) const
    {
        const toml::value<std::string>* text = node.as_string();
        if (!text)
            Refuse(node, Quoted(key) + " must be a string, not " + TypeName(node.type()));
        if (text->get().empty())
            Refuse(node, Quoted(key) + " is empty");
        if (HasControlCharacter(text->get()))
            Refuse(node, Quoted(key) + " holds a control character");
        return text->get();
    }

    // The pattern is compiled to find mistakes while their place in the file can still be named.
    // The result is dropped and the text returned; JobRecording compiles it again.
    std::string UnitId(const toml::node& node) const
    {
        const toml::value<std::string>* text = node.as_string();
        if (!text)
            Refuse(node, std::string("\"unit_id\" must be a string, not ") + TypeName(node.type()));
        if (text->get().empty())
            Refuse(node, "\"unit_id\" is empty: leave it out when unit ids are not read");
        std::string error;
        if (!UnitIdPattern::Compile(text->get(), error))
            Refuse(node, "\"unit_id\" does not compile: " + error);
        return text->get();
    }

    // A hook: the program, then its arguments, each a string of its own; no shell reads them.
    std::vector<std::string> Command(const std::string& key, const toml::node& node) const
    {
        const toml::array* words = node.as_array();
        if (!words)
            Refuse(node, Quoted(key) + " must be an array of strings (the program, then its arguments), not " +
                             TypeName(node.type()));
        if (words->empty())
            Refuse(node, Quoted(key) + " is empty: leave it out when no command is run");
        std::vector<std::string> argv;
        // An empty word is let through, since an argument may be empty; the program itself is
        // checked after the loop.
        for (const toml::node& word : *words) {
            const toml::value<std::string>* text = word.as_string();
            if (!text)
                Refuse(word, "each word of " + Quoted(key) + " must be a string, not " + TypeName(word.type()));
            if (HasControlCharacter(text->get()))
                Refuse(word, Quoted(key) + " holds a control character");
            argv.push_back(text->get());
        }
        if (argv.front().empty())
            Refuse(node, Quoted(key) + " names no program");
        // A bare name is looked for on PATH when the hook runs; a relative path is the job's.
        if (argv.front().find_first_of("/\\") != std::string::npos)
            argv.front() = Resolved(argv.front());
        return argv;
    }

    // The range is checked on the signed 64-bit value before the cast, so -1 is refused and does
    // not wrap to a huge count. Each limit passed in fits an unsigned of 32 bits.
    unsigned Count(const std::string& key, const toml::node& node, long long most) const
    {
        const toml::value<int64_t>* number = node.as_integer();
        if (!number)
            Refuse(node, Quoted(key) + " must be an integer, not " + TypeName(node.type()));
        const int64_t value = number->get();
        if (value < 0 || value > most)
            Refuse(node, Quoted(key) + " must be from 0 to " + std::to_string(most) + ", not " + std::to_string(value));
        return static_cast<unsigned>(value);
    }

    // Paths in a job are relative to the job file, wherever the program was started.
    std::string Resolved(const std::string& text) const
    {
        fs::path path = fs::u8path(text);
        if (!path.is_absolute())
            path = folder_ / path;
        // The result is absolute only when the job's own path is: a job opened as "jobs/a.toml"
        // turns "fw.bin" into "jobs/fw.bin". On Windows the slashes become backslashes.
        return path.make_preferred().u8string();
    }

    // The path as the caller gave it, which starts every message.
    std::string path_;
    fs::path folder_;
};

}  // namespace

StationJob LoadJobFile(const std::string& path)
{
    return JobReader(path).Read();
}

}  // namespace KelmorToolSet
