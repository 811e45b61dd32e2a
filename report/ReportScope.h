#pragma once
// Which rows a report covers and where they come from, as the report states them.
#include <string>
#include <vector>

#include "records/RecordTypes.h"

namespace KelmorToolSet {

struct ReportScope {
    RecordFilter filter;          // since and until always set; stations, ports, result and unit as asked
    std::string sourceKind;       // "local" or "central"
    std::string sourceWhere;      // the store's path, or the central address with its password masked
};

}  // namespace KelmorToolSet
