/*
 * Builds the table that ties each SQL column name to a Record member, and the narrower lists drawn
 * from it. The member pointer is a template argument, so every column gets its own Get, Set and
 * Assign, and the table can hold them as plain function pointers. Get copies a value out, Set
 * moves one in, and Assign copies from a view that need not outlive the call. The lists are built
 * on first use, kept until the program ends and handed out by reference.
 */
#include "RecordFields.h"

#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace KelmorToolSet {

namespace {

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Strips the optional, so that int64_t and std::optional<int64_t> members both pass Column's check
// as int64_t.
template <typename T>
struct Plain {
    using Type = T;
};
template <typename T>
struct Plain<std::optional<T>> {
    using Type = T;
};

FieldValue ToField(int64_t number)
{
    return number;
}

FieldValue ToField(const std::string& text)
{
    return text;
}

// An empty optional becomes monostate, which stands for NULL; a set one goes through the overload
// for what it holds, so 0 and "" stay values.
template <typename T>
FieldValue ToField(const std::optional<T>& value)
{
    return value ? ToField(*value) : FieldValue();
}

// get_if gives null for NULL or the other alternative, and the member is then overwritten with 0
// or "" rather than keeping its old value.
template <typename T>
void FromField(FieldValue& value, T& member)
{
    T* held = std::get_if<T>(&value);
    member = held ? std::move(*held) : T();
}

// Chosen for optional members as the more specialized template: T is here the type inside the
// optional, which is what the variant holds.
template <typename T>
void FromField(FieldValue& value, std::optional<T>& member)
{
    T* held = std::get_if<T>(&value);
    member = held ? std::optional<T>(std::move(*held)) : std::nullopt;
}

void FromView(FieldView value, int64_t& member)
{
    const int64_t* held = std::get_if<int64_t>(&value);
    member = held ? *held : 0;
}

void FromView(FieldView value, std::string& member)
{
    const std::string_view* held = std::get_if<std::string_view>(&value);
    // An empty view stands in for NULL, so that a record read again does not keep the previous
    // row's text.
    member.assign(held ? *held : std::string_view());
}

template <typename T>
void FromView(FieldView value, std::optional<T>& member)
{
    if (std::holds_alternative<std::monostate>(value)) {
        member.reset();
        return;
    }
    // A member that already holds a value is left in place, so that its string's memory serves the
    // next row.
    if (!member)
        member.emplace();
    FromView(value, *member);
}

template <auto Member>
FieldValue Get(const Record& record)
{
    return ToField(record.*Member);
}

template <auto Member>
void Set(Record& record, FieldValue value)
{
    FromField(value, record.*Member);
}

template <auto Member>
void Assign(Record& record, FieldView value)
{
    FromView(value, record.*Member);
}

// One line of the table: the member's type says whether NULL is a value, and must suit the kind.
template <auto Member>
RecordColumn Column(const char* name, ColumnKind kind, unsigned places = kShown | kCentral)
{
    using Type = std::remove_cv_t<std::remove_reference_t<decltype(std::declval<Record&>().*Member)>>;
    using Value = typename Plain<Type>::Type;
    // The conversions above cover these two types only; a member of another type stops the build
    // here.
    static_assert(std::is_same_v<Value, int64_t> || std::is_same_v<Value, std::string>,
                  "a record column holds a number or a text");
    return {name, kind, IsOptional<Type>::value, places, &Get<Member>, &Set<Member>, &Assign<Member>};
}

std::vector<RecordColumn> ColumnsIn(unsigned place)
{
    std::vector<RecordColumn> columns;
    // A column is taken when it shares a flag with `place`: pid, with kCentral alone, is left out
    // for kShown, and process_start, with 0, matches neither.
    for (const RecordColumn& column : StoredColumns())
        if (column.places & place)
            columns.push_back(column);
    return columns;
}

}  // namespace

const std::vector<RecordColumn>& StoredColumns()
{
    using K = ColumnKind;
    // The order is a contract: the SELECT lists the columns in it and rows are read back by
    // position, and CSV columns follow it too.
    static const std::vector<RecordColumn> columns = {
        Column<&Record::id>("id", K::Integer),
        Column<&Record::startedAt>("started_at", K::Time),
        Column<&Record::endedAt>("ended_at", K::Time),
        Column<&Record::station>("station", K::Text),
        Column<&Record::program>("program", K::Text),
        Column<&Record::version>("version", K::Text),
        Column<&Record::port>("port", K::Text),
        Column<&Record::filePath>("file_path", K::Text),
        Column<&Record::fileSha256>("file_sha256", K::Text),
        Column<&Record::entryIndex>("entry_index", K::Integer),
        Column<&Record::entryId>("entry_id", K::Integer),
        Column<&Record::softwareVersion>("software_version", K::Text),
        Column<&Record::dataTypeName>("data_type_name", K::Text),
        Column<&Record::result>("result", K::Text),
        Column<&Record::bytesSent>("bytes_sent", K::Integer),
        Column<&Record::durationMs>("duration_ms", K::Integer),
        Column<&Record::invalidFrames>("invalid_frames", K::Integer),
        Column<&Record::receiverText>("receiver_text", K::Text),
        Column<&Record::portLabel>("port_label", K::Text),
        Column<&Record::unitId>("unit_id", K::Text),
        Column<&Record::scannedCode>("scanned_code", K::Text),
        Column<&Record::jobName>("job_name", K::Text),
        Column<&Record::jobSha256>("job_sha256", K::Text),
        Column<&Record::entryCount>("entry_count", K::Integer),
        Column<&Record::pid>("pid", K::Integer, kCentral),
        Column<&Record::processStart>("process_start", K::Text, kLocalOnly),
    };
    return columns;
}

const std::vector<RecordColumn>& RecordColumns()
{
    static const std::vector<RecordColumn> columns = ColumnsIn(kShown);
    return columns;
}

const std::vector<RecordColumn>& CentralColumns()
{
    static const std::vector<RecordColumn> columns = ColumnsIn(kCentral);
    return columns;
}

const RecordColumn& ColumnNamed(std::string_view name)
{
    // Searches the stored columns, so pid and process_start are found although neither is an
    // interface column.
    for (const RecordColumn& column : StoredColumns())
        if (name == column.name)
            return column;
    throw std::logic_error("no record column is named " + std::string(name));
}

// Each name points at the table's own literal and each value is a copy, so the fields stay valid
// after the record is gone.
std::vector<RecordField> RecordFields(const Record& record)
{
    std::vector<RecordField> fields;
    fields.reserve(RecordColumns().size());
    for (const RecordColumn& column : RecordColumns())
        fields.push_back({column.name, column.get(record)});
    return fields;
}

const std::vector<std::string>& RecordColumnNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const RecordColumn& column : RecordColumns())
            list.emplace_back(column.name);
        return list;
    }();
    return names;
}

}  // namespace KelmorToolSet
