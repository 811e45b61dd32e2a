#pragma once
// The end of a program that records (`send`, `station`): what it handed the records writer is
// written before it ends, however long the store takes, as long as the store takes rows. While
// rows wait it says how many and that Ctrl-C abandons them; at Ctrl-C, or after a minute in
// which the store took nothing, it gives up and names each unit whose row was not written, on
// standard error and in a file beside the store (records/UnwrittenRows.h).
//
// Called once, on the program's loop thread, after its lines have stopped; it takes what the
// writer wakes (WakeEventLoop) and Ctrl-C off the event queue while it waits.
#include <functional>
#include <string>

namespace KelmorToolSet {
class RecordWriter;
}

namespace upgradectl {

// Waits for `writer` as above, saying its progress through `say`; ends the writer's thread.
// What the program says last about its records: empty when every row was written.
std::string DrainWriter(KelmorToolSet::RecordWriter& writer, const std::function<void(const std::string&)>& say);

}  // namespace upgradectl
