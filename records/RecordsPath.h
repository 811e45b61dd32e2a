#pragma once
// Where the records store lives when no front end option says otherwise.
#include <string>

namespace KelmorToolSet {

// UPGRADETOOL_RECORDS when set and not empty; else $XDG_DATA_HOME/upgradetool/records.sqlite;
// else $HOME/.local/share/upgradetool/records.sqlite; else "records.sqlite" in the current
// folder. Reads the environment on every call.
std::string DefaultRecordsPath();

}  // namespace KelmorToolSet
