/*
 * Holds what a front end and a line's detached thread share, and starts that thread. The front end
 * leaves a request, an image and a port in single slots that the thread empties through the Take
 * calls, while received text and port status travel the other way. `idle_` and `started_` together
 * tell whether a thread exists, the second covering the gap between launching it and its first
 * SetIdle(false). The shared mutex is not recursive, so code that holds it must not call a method
 * here that locks it again.
 */
#include "UpgradeLine.h"

#include <system_error>
#include <thread>

#include "engine/LineLock.h"
#include "engine/LineManagerInstance.h"
#include "engine/RequestCode.h"
#include "engine/UpgradeThread.h"

namespace KelmorToolSet {

namespace {
using Guard = std::lock_guard<std::mutex>;
}

UpgradeLine::UpgradeLine(int32_t lineNumber) : lineNumber_(lineNumber) {}

std::shared_ptr<Comm> UpgradeLine::PreparePort() const
{
    // Made before the lock is taken: the manager reads this line's rate under the same lock.
    UpgradeLineManager& manager = GetLineManager();
    if (lineNumber_ < 0 || lineNumber_ >= manager.LineCount())
        return nullptr;
    return manager.CreateComm(lineNumber_);
}

// A thread that was launched but has not begun gets the newest callback and port, and no second
// thread is made. Since the caller holds the lock, a new thread cannot take the port or the
// request until the caller has finished setting them.
bool UpgradeLine::StartThreadLocked(EventCallback callback, std::shared_ptr<Comm> port)
{
    if (!idle_)
        return true;  // the running thread keeps its callback and port
    callback_ = callback;
    preparedPort_ = std::move(port);
    if (started_)
        return true;  // the thread about to begin takes this port
    try {
        const int32_t number = lineNumber_;
        std::thread([number] { UpgradeThread(number); }).detach();
    } catch (const std::system_error&) {
        // `started_` is still false here, so a later start can try again, and the unused port is
        // not kept.
        preparedPort_.reset();
        return false;
    }
    started_ = true;
    return true;
}

bool UpgradeLine::StartList(EventCallback callback, const UpgradeList& list)
{
    if (list.Entries.empty())
        return false;
    std::shared_ptr<Comm> port = PreparePort();
    Guard guard(LineMutex());
    if (!StartThreadLocked(callback, std::move(port)))
        return false;
    listEntries_ = list.Entries;
    listRunning_ = true;
    listIndex_ = 0;
    pendingImage_ = listEntries_.front();
    firstEntry_ = listEntries_.front();
    // Set under the same lock as the image and the thread start, so the thread cannot take this
    // request before its image is in place.
    request_ = RequestUpgrade;
    return true;
}

bool UpgradeLine::Connect(EventCallback callback)
{
    std::shared_ptr<Comm> port = PreparePort();
    Guard guard(LineMutex());
    return StartThreadLocked(callback, std::move(port));
}

// Stop and Disconnect also reach a thread that was started but has not yet begun, so a
// line stopped at once still ends; and they leave the start marker alone, so a start right
// after them cannot make a second thread beside the one about to begin.
void UpgradeLine::Stop()
{
    Guard guard(LineMutex());
    if (ThreadRunsLocked() || listRunning_) {
        request_ = RequestCancel;
        listRunning_ = false;
    }
}

void UpgradeLine::Disconnect()
{
    Guard guard(LineMutex());
    if (ThreadRunsLocked()) {
        request_ = RequestDisconnect;
        listRunning_ = false;
    }
}

bool UpgradeLine::IsListRunning() const
{
    return listRunning_;
}

void UpgradeLine::SetBaudRate(int32_t rate)
{
    Guard guard(LineMutex());
    baudRate_ = rate;
    // Without a running thread only the stored rate changes, and no request is left behind for a
    // later thread to find.
    if (!idle_)
        request_ = RequestBaudRate;
}

bool UpgradeLine::NextInList()
{
    // With three entries the index goes 0, 1, 2; the next call makes it 3, ends the list and
    // returns false, after which CurrentListEntry gives null.
    ++listIndex_;
    if (listIndex_ >= 0 && static_cast<std::size_t>(listIndex_) < listEntries_.size()) {
        Guard guard(LineMutex());
        pendingImage_ = listEntries_[static_cast<std::size_t>(listIndex_)];
        request_ = RequestUpgrade;
        return true;
    }
    listRunning_ = false;
    return false;
}

void UpgradeLine::RestartList()
{
    // Moves only the position and the running flag. No image or request is posted, so the offer
    // itself is up to the caller.
    if (!listEntries_.empty()) {
        listIndex_ = 0;
        listRunning_ = true;
    }
}

void UpgradeLine::SetRequestGate(RequestGate gate)
{
    Guard guard(LineMutex());
    gate_ = std::move(gate);
}

bool UpgradeLine::AnotherReceiverAsks() const
{
    RequestGate gate;
    std::string heard;
    {
        Guard guard(LineMutex());
        if (!gate_)
            return false;
        gate = gate_;
        // While `quiet_` is set, the stored text dates from before the quiet spell and AppendText
        // has not cleared it yet, so the gate gets an empty string instead.
        heard = quiet_ ? std::string() : heardSinceQuiet_;
    }
    // Called on copies after the lock is released, so a gate may use the locking methods of this
    // line without a deadlock, and SetRequestGate may replace the stored gate meanwhile.
    return gate(heard);
}

UpgradeBufPtr UpgradeLine::FirstEntry() const
{
    Guard guard(LineMutex());
    return firstEntry_;
}

void UpgradeLine::NoteQuiet()
{
    Guard guard(LineMutex());
    quiet_ = true;
}

UpgradeBufPtr UpgradeLine::CurrentListEntry() const
{
    // Covers both ends: -1 before a list was started, and the list's size after NextInList ran
    // past the last entry.
    if (listIndex_ < 0 || static_cast<std::size_t>(listIndex_) >= listEntries_.size())
        return nullptr;
    return listEntries_[static_cast<std::size_t>(listIndex_)];
}

std::string UpgradeLine::TakeText()
{
    Guard guard(LineMutex());
    std::string text;
    text.swap(text_);
    return text;
}

bool UpgradeLine::HasThread() const
{
    Guard guard(LineMutex());
    return ThreadRunsLocked();
}

int UpgradeLine::OpenError() const
{
    Guard guard(LineMutex());
    return openStatus_.error;
}

PortStatus UpgradeLine::OpenStatus() const
{
    Guard guard(LineMutex());
    return openStatus_;
}

PortStatus UpgradeLine::IoStatus() const
{
    Guard guard(LineMutex());
    return ioStatus_;
}

int32_t UpgradeLine::TakeRequest()
{
    Guard guard(LineMutex());
    const int32_t request = request_;
    request_ = RequestNone;
    return request;
}

UpgradeBufPtr UpgradeLine::TakeUpgradeData()
{
    Guard guard(LineMutex());
    return std::move(pendingImage_);
}

std::shared_ptr<Comm> UpgradeLine::TakeComm()
{
    Guard guard(LineMutex());
    // Moving empties the slot, so the line no longer keeps the port alive and a second call
    // returns null until another start fills it.
    return std::move(preparedPort_);
}

EventCallback UpgradeLine::GetCallback() const
{
    Guard guard(LineMutex());
    return callback_;
}

std::size_t UpgradeLine::AppendText(char byte)
{
    Guard guard(LineMutex());
    // At 65536 bytes the oldest 32768 go, leaving 32769 with the new byte. Dropping half at once
    // avoids shifting the whole buffer for every further byte.
    if (text_.size() >= kTextLimit)
        text_.erase(0, kTextLimit / 2);
    text_.push_back(byte);
    if (quiet_) {
        heardSinceQuiet_.clear();
        quiet_ = false;
    }
    if (heardSinceQuiet_.size() >= kTextLimit / 4)
        heardSinceQuiet_.erase(0, kTextLimit / 8);
    heardSinceQuiet_.push_back(byte);
    if (byte == '\r' || byte == '\n') {
        // A blank line does not replace the last one with content. For "Flash write error\r\n" the
        // CR stores the text, and the LF then finds an empty line and changes nothing.
        if (textLine_.find_first_not_of(" \t") != std::string::npos)
            lastTextLine_ = textLine_;
        textLine_.clear();
    } else if (textLine_.size() < kLongestTextLine) {
        textLine_.push_back(byte);
    }
    return text_.size();
}

void UpgradeLine::NoteTextBeforeStatus()
{
    Guard guard(LineMutex());
    const bool lineUnderWay = textLine_.find_first_not_of(" \t") != std::string::npos;
    // An unfinished line is newer than the last finished one, so it wins unless it holds only
    // blanks.
    textBeforeStatus_ = lineUnderWay ? textLine_ : lastTextLine_;
}

std::string UpgradeLine::TextBeforeStatus() const
{
    Guard guard(LineMutex());
    return textBeforeStatus_;
}

bool UpgradeLine::HasText() const
{
    Guard guard(LineMutex());
    return !text_.empty();
}

int32_t UpgradeLine::GetBaudRate() const
{
    Guard guard(LineMutex());
    return baudRate_;
}

bool UpgradeLine::IsIdle() const
{
    Guard guard(LineMutex());
    return idle_;
}

void UpgradeLine::SetIdle(bool idle)
{
    Guard guard(LineMutex());
    idle_ = idle;
    // Right both ways: at the beginning `idle_` turns false under the same lock, so
    // ThreadRunsLocked stays true without a gap, and at the end both flags say that no thread is
    // left.
    started_ = false;
    LineIdleChanged().notify_all();
}

void UpgradeLine::SetOpenStatus(const PortStatus& status)
{
    Guard guard(LineMutex());
    openStatus_ = status;
    // A newly opened port must not show the fault of the one before it.
    if (status.IsFine())
        ioStatus_ = PortStatus{};
}

void UpgradeLine::SetIoStatus(const PortStatus& status)
{
    Guard guard(LineMutex());
    ioStatus_ = status;
}

}  // namespace KelmorToolSet
