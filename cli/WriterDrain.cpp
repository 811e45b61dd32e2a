#include "WriterDrain.h"

#include <chrono>
#include <iostream>
#include <vector>

#include "EventQueue.h"
#include "Interrupt.h"
#include "TextFields.h"
#include "records/RecordWriter.h"
#include "records/UnwrittenRows.h"

namespace upgradectl {

using namespace KelmorToolSet;
using Clock = std::chrono::steady_clock;

namespace {

// A write that meets another program's lock tries for about half a minute before it fails and
// is tried again: a minute without a row written is a store that does not take rows.
constexpr auto kNoProgressLimit = std::chrono::seconds(60);
// A store that takes the rest at once is not worth a word; one that does not is told of now
// and then.
constexpr auto kFirstWord = std::chrono::seconds(1);
constexpr auto kNextWord = std::chrono::seconds(5);
constexpr auto kLook = std::chrono::milliseconds(250);

std::string Records(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::string WaitingText(const RecordWriter& writer, const RecordWriterStatus& status, bool stopping)
{
    std::string text = "upgradectl: " + Records(writer.RowsWaiting()) + " still to be written to " +
                       PrintablePath(writer.Path());
    if (!status.problem.empty())
        text += ": " + status.problem;
    return text + (stopping ? "; Ctrl-C again abandons them" : "; Ctrl-C abandons them");
}

// Each unit named on standard error, the rows kept beside the store; the last word.
std::string Abandoned(RecordWriter& writer, const std::string& why)
{
    std::vector<std::string> texts = GiveUpTexts("upgradectl", writer.Path(), writer.Abandon(), why, writer.Now());
    if (texts.empty())
        return std::string();
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
        std::cerr << Printable(texts[i]) << "\n";
    return texts.back();
}

}  // namespace

std::string DrainWriter(RecordWriter& writer, const std::function<void(const std::string&)>& say)
{
    const unsigned requestsBefore = Interruptions();
    const bool stopping = Interrupted();
    writer.StopTaking();
    Clock::time_point progressAt = Clock::now();
    Clock::time_point wordDue = progressAt + kFirstWord;
    bool told = false;
    RecordWriterStatus status = writer.Status();
    std::size_t written = status.written;
    while (status.waiting > 0) {
        const Clock::time_point now = Clock::now();
        if (Interruptions() != requestsBefore)
            return Abandoned(writer, "abandoned at Ctrl-C");
        if (status.written != written) {
            written = status.written;
            progressAt = now;
        } else if (now - progressAt >= kNoProgressLimit) {
            return Abandoned(writer, status.problem.empty() ? "it took nothing for a minute" : status.problem);
        }
        if (now >= wordDue) {
            say(WaitingText(writer, status, stopping));
            told = true;
            wordDue = now + kNextWord;
        }
        // Woken by the writer as rows go in and by Ctrl-C; line events are over by now.
        LineEvent passed;
        TakeLineEvent(passed, kLook);
        status = writer.Status();
    }
    writer.Close(std::chrono::milliseconds(0));
    if (told)
        say("upgradectl: every record written to " + PrintablePath(writer.Path()));
    return std::string();
}

}  // namespace upgradectl
