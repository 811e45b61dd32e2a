#include "RecordCsv.h"

#include "RecordFields.h"

namespace KelmorToolSet {

namespace {

struct FieldText {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t number) const { return std::to_string(number); }
    std::string operator()(const std::string& text) const { return CsvField(text); }
};

}  // namespace

std::string CsvField(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void WriteCsvHeader(std::ostream& out)
{
    const char* separator = "";
    for (const std::string& name : RecordColumnNames()) {
        out << separator << name;
        separator = ",";
    }
    out << "\r\n";
}

void WriteCsvRow(std::ostream& out, const Record& record)
{
    const char* separator = "";
    for (const RecordField& field : RecordFields(record)) {
        out << separator << std::visit(FieldText{}, field.value);
        separator = ",";
    }
    out << "\r\n";
}

}  // namespace KelmorToolSet
