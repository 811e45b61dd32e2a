#pragma once
// Where the records store lives when no front end option says otherwise.
#include <string>

namespace KelmorToolSet {

// UPGRADETOOL_RECORDS when set and not empty; else records.sqlite in DefaultRecordsFolder()
// ($XDG_DATA_HOME/upgradetool, else $HOME/.local/share/upgradetool; %LOCALAPPDATA%\upgradetool
// on Windows); else "records.sqlite" in the current folder. Reads the environment on every
// call.
std::string DefaultRecordsPath();

}  // namespace KelmorToolSet
