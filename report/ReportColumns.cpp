#include "ReportRow.h"

#include <string_view>

namespace KelmorToolSet {

namespace {

// What the figures need of a row. The rest of a row's texts would be most of the bytes read.
constexpr std::string_view kReportColumns[] = {
    "station",     "port",        "port_label", "started_at",       "ended_at",  "result",  "duration_ms",
    "unit_id",     "scanned_code", "entry_index", "entry_count",    "file_sha256", "file_path",
    "software_version", "job_name", "pid",      "process_start",
};

}  // namespace

std::vector<const RecordColumn*> ReportColumns(unsigned place)
{
    std::vector<const RecordColumn*> columns;
    for (std::string_view name : kReportColumns) {
        const RecordColumn& column = ColumnNamed(name);
        if (place == kLocalOnly || (column.places & place))
            columns.push_back(&column);
    }
    return columns;
}

}  // namespace KelmorToolSet
