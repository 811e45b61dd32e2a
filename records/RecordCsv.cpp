/*
 * Turns a record into one CSV line by visiting its interface columns' values: NULL gives nothing,
 * a number its digits, and a text goes through the optional view and then CsvField. Header and
 * rows walk the same column table, so they line up.
 */
#include "RecordCsv.h"

#include "RecordFields.h"

namespace KelmorToolSet {

namespace {

// What a spreadsheet may take as the start of a formula; TAB and CR too, which some skip
// before they look.
bool ReadAsFormula(const std::string& text)
{
    return !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos;
}

bool NeedsQuotes(const std::string& text)
{
    return text.find_first_of(",\"\r\n") != std::string::npos;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// The view runs before CsvField, so the checks for formulas and quotes see the text that is really
// written.
struct FieldText {
    CsvTextView view;
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(int64_t number) const { return std::to_string(number); }
    std::string operator()(const std::string& text) const { return CsvField(view ? view(text) : text); }
};

}  // namespace

std::string CsvField(const std::string& text)
{
    // Tested first, since such a text is quoted even when it holds no comma or quote.
    if (ReadAsFormula(text))
        return Quoted("'" + text);
    return NeedsQuotes(text) ? Quoted(text) : text;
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

void WriteCsvRow(std::ostream& out, const Record& record, CsvTextView view)
{
    const char* separator = "";
    for (const RecordField& field : RecordFields(record)) {
        out << separator << std::visit(FieldText{view}, field.value);
        separator = ",";
    }
    out << "\r\n";
}

}  // namespace KelmorToolSet
