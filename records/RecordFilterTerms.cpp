/*
 * Turns a filter into conditions joined by AND and writes them for either database.
 * RecordFilterTerms adds a term for each criterion that is set; WhereSql then writes the text and
 * TermValues lists the values. Both walk the terms in the same order, so they must be given the
 * same list for parameters and values to match. The values stay out of the SQL text, which holds
 * only '?' or "$n" in their place.
 */
#include "RecordFilterTerms.h"

namespace KelmorToolSet {

namespace {

// "<column> <comparison>" where every '?' takes `value` as the column's kind.
FilterTerm Compare(const char* column, const std::string& sql, FieldValue value)
{
    const RecordColumn& named = ColumnNamed(column);
    FilterTerm term{sql, {}};
    // A value is stored once per mark: the unit condition has two, so unit U1 gives {U1, U1}.
    for (char c : sql)
        if (c == '?')
            term.values.push_back({value, named.kind});
    return term;
}

FilterTerm Equals(const char* column, FieldValue value)
{
    return Compare(column, std::string(column) + " = ?", std::move(value));
}

// "<column> IN (?, ?, …)", one value each.
FilterTerm AnyOf(const char* column, const std::vector<std::string>& values)
{
    const RecordColumn& named = ColumnNamed(column);
    FilterTerm term{std::string(column) + " IN (", {}};
    for (const std::string& value : values) {
        // No value is held yet on the first pass, so no comma leads: two ports give "port IN (?,
        // ?)".
        term.sql += term.values.empty() ? "?" : ", ?";
        term.values.push_back({value, named.kind});
    }
    term.sql += ")";
    return term;
}

}  // namespace

std::vector<FilterTerm> RecordFilterTerms(const RecordFilter& filter)
{
    std::vector<FilterTerm> terms;
    // Both time bounds are inclusive. SQLite compares them as text, so the bound must have the
    // form the rows are stored in.
    if (filter.since)
        terms.push_back(Compare("started_at", "started_at >= ?", FormatIsoTime(*filter.since)));
    if (filter.until)
        terms.push_back(Compare("started_at", "started_at <= ?", FormatIsoTime(*filter.until)));
    // An empty list sets no condition, so it selects every port rather than none.
    if (!filter.ports.empty())
        terms.push_back(AnyOf("port", filter.ports));
    if (!filter.stations.empty())
        terms.push_back(AnyOf("station", filter.stations));
    if (filter.result)
        terms.push_back(Equals("result", std::string(ResultName(*filter.result))));
    // Each side of the OR has an index of its own, here and centrally.
    if (filter.unit)
        terms.push_back(Compare("unit_id", "(unit_id = ? OR scanned_code = ?)", *filter.unit));
    if (filter.softwareVersion)
        terms.push_back(Equals("software_version", *filter.softwareVersion));
    // A hash copied from elsewhere may be in capitals; stores write lower case. Written as the
    // index on the job's hash is, so that it serves it.
    if (filter.fileSha256)
        terms.push_back(Compare("file_sha256", "lower(file_sha256) = lower(?)", *filter.fileSha256));
    if (filter.jobSha256)
        terms.push_back(Compare("job_sha256", "lower(job_sha256) = lower(?)", *filter.jobSha256));
    if (filter.id)
        terms.push_back(Equals("id", *filter.id));
    return terms;
}

std::string PostgresParam(int index, ColumnKind kind)
{
    const std::string param = "$" + std::to_string(index);
    switch (kind) {
    case ColumnKind::Integer: return param + "::bigint";
    case ColumnKind::Time: return param + "::timestamptz";
    // Text goes without a cast: index 2 gives just "$2".
    case ColumnKind::Text: break;
    }
    return param;
}

std::string WhereSql(const std::vector<FilterTerm>& terms, SqlDialect dialect, int firstParam)
{
    // A condition that is true for every row lets each term follow with AND, and keeps the SQL
    // valid when there are no terms.
    std::string where = dialect == SqlDialect::Sqlite ? " WHERE 1" : " WHERE true";
    int next = firstParam;
    for (const FilterTerm& term : terms) {
        where += " AND ";
        // Starts again for each term while `next` runs on: from firstParam 3, `since` and one port
        // become $3::timestamptz and $4.
        std::size_t value = 0;
        for (char c : term.sql) {
            // Every '?' counts as a mark, even inside a quoted literal, so a term's text may hold
            // no other; at() throws if marks outnumber values.
            if (c == '?' && dialect == SqlDialect::Postgres)
                where += PostgresParam(next++, term.values.at(value++).kind);
            else
                where += c;
        }
    }
    return where;
}

std::vector<FilterValue> TermValues(const std::vector<FilterTerm>& terms)
{
    std::vector<FilterValue> values;
    for (const FilterTerm& term : terms)
        values.insert(values.end(), term.values.begin(), term.values.end());
    return values;
}

}  // namespace KelmorToolSet
