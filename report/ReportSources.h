#pragma once
// Reading the rows a report covers, oldest first, from the local store or from the central
// table. Errors are those of the store (RecordStoreError) and of the central client (CentralError).
#include <string>

#include "ReportRow.h"
#include "records/RecordTypes.h"

namespace KelmorToolSet {

void ReadLocalReportRows(const std::string& storePath, const RecordFilter& filter, const ReportRowSink& sink);
void ReadCentralReportRows(const std::string& url, const RecordFilter& filter, const ReportRowSink& sink);

}  // namespace KelmorToolSet
