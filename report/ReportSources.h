#pragma once
// Reading the rows a report covers, each store's in the order of its ids (ReportRow.h), from
// the local store or from the central table. Errors are those of the store (RecordStoreError) and of the central client (CentralError).
#include <functional>
#include <string>

#include "ReportRow.h"
#include "central/CentralUrl.h"
#include "records/RecordTypes.h"

namespace KelmorToolSet {

void ReadLocalReportRows(const std::string& storePath, const RecordFilter& filter, const ReportRowSink& sink);
// The central table's rows, read in time order by several connections at once, which is each
// store's own order unless a station's clock went back: then `restart` is called (forget the
// rows handed so far) and the rows come again from the first, sorted by the server into
// store order. The reader calls `restart` on its own thread, at most once.
void ReadCentralReportRows(const CentralAddress& address, const RecordFilter& filter, const ReportRowSink& sink,
                           const std::function<void()>& restart);
// The same rows sorted into store order by the server from the first, in one cursor: for a
// caller that cannot start again (slower than the above for a long range).
void ReadCentralReportRows(const CentralAddress& address, const RecordFilter& filter, const ReportRowSink& sink);
// The same for a bare URL, which is not allowed without a verified TLS connection.
void ReadCentralReportRows(const std::string& url, const RecordFilter& filter, const ReportRowSink& sink);

}  // namespace KelmorToolSet
