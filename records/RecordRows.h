#pragma once
// The rows the store writes, as Records: the statements that write them are bound from these
// by column name (RecordStatements.h), so what a row holds is decided here alone.
#include <cstddef>
#include <string>

#include "RecordStore.h"
#include "RecordTypes.h"
#include "SystemIdentity.h"

namespace KelmorToolSet {

// The newest `limit` bytes of `text`; a cut never starts inside a UTF-8 sequence.
std::string KeepNewestText(const std::string& text, std::size_t limit);
// The `running` row Begin writes: what the front end knows at the header, stamped `at`, with
// the store's station, program, version and the writing process.
Record RunningRow(const AttemptStart& start, RecordClock::time_point at, const RecordStoreOptions& options,
                  const ProcessIdentity& self);
// What Finish writes into row `id` ended at `at`: the receiver's text cut to its newest
// `receiverTextLimit` bytes, a negative duration as 0.
Record EndedRow(int64_t id, const AttemptEnd& end, RecordClock::time_point at, std::size_t receiverTextLimit);

}  // namespace KelmorToolSet
