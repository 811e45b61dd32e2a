#pragma once
// One port and the thread that talks to the receiver on it. Made by the line manager and
// kept for the whole run. The front-end operations come from one front-end thread; the
// Take/Append/Set operations below them are the line thread's. Every field but the list
// fields is guarded by the shared LineMutex().
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Comm.h"
#include "engine/UpgradeLineBase.h"
#include "upgradefile/ByteBuffer.h"

namespace KelmorToolSet {

class UpgradeLine : public UpgradeLineBase {
public:
    static constexpr int32_t kDefaultBaudRate = 115200;
    static constexpr std::size_t kTextLimit = 64u << 10;

    explicit UpgradeLine(int32_t lineNumber);
    UpgradeLine(const UpgradeLine&) = delete;
    UpgradeLine& operator=(const UpgradeLine&) = delete;

    // Front end.
    bool StartList(EventCallback callback, const UpgradeList& list) override;
    bool Connect(EventCallback callback) override;
    void Stop() override;
    void Disconnect() override;
    bool IsListRunning() const override;
    void SetBaudRate(int32_t rate) override;
    // Offers the next list entry; false (and the list no longer runs) after the last one.
    bool NextInList();
    // The entry being offered, or empty when the list never started.
    UpgradeBufPtr CurrentListEntry() const;
    // The position of that entry in the list, -1 when the list never started.
    int32_t CurrentListIndex() const { return listIndex_; }
    // How many entries the list started last holds.
    int32_t ListSize() const { return static_cast<int32_t>(listEntries_.size()); }
    // Bytes this line's threads have handed to their ports since the line was made (any
    // thread may read it); front ends take differences.
    uint64_t BytesSent() const { return sentBytes_.load(std::memory_order_relaxed); }
    std::atomic<uint64_t>& SentBytesCounter() { return sentBytes_; }
    // The received text not yet taken; empties it.
    std::string TakeText();
    // Called on the line's thread, never under the lock, when a receiver asks for the header of
    // an entry for the first time since it was offered, with what the receiver printed since
    // the port was last quiet. True: it is another receiver than the one the entry was offered
    // to, so the file is offered to it from its first entry (EventNewReceiver). Must be quick
    // and safe to call from any thread. Empty (the default): every request is the same receiver's.
    using RequestGate = std::function<bool(const std::string& heardSinceQuiet)>;
    void SetRequestGate(RequestGate gate);
    // The list runs from its first entry again (the line's thread offered it to a new receiver).
    void RestartList();
    // The last line of text with something on it that the receiver printed before its last
    // status frame (a failure's reason: "Flash write error"); at most kLongestTextLine bytes.
    std::string TextBeforeStatus() const;
    static constexpr std::size_t kLongestTextLine = 160;
    // True while a thread runs or has been started and not yet begun: the line is not free
    // to be forgotten, and its port may still be open.
    bool HasThread() const;
    // The OS error number of the last port that failed to open on this line, 0 if none.
    int OpenError() const;
    // Why the last port failed to open on this line (Fine after a good open).
    PortStatus OpenStatus() const;
    // The last fault the line's thread met on its open port (Lost: the device went away;
    // Failed: another refusal); Fine while the port works and before it opened. The thread
    // goes on waiting either way: what to do about it is the front end's choice.
    PortStatus IoStatus() const;
    // With LineMutex() held: HasThread.
    bool HasThreadLocked() const { return ThreadRunsLocked(); }

    // Line thread.
    int32_t TakeRequest();
    UpgradeBufPtr TakeUpgradeData();
    std::shared_ptr<Comm> TakeComm();
    EventCallback GetCallback() const;
    // Appends one received text byte and returns how many are held. At most kTextLimit bytes
    // are kept (the oldest half goes first), so a receiver that talks to nobody costs
    // bounded memory.
    std::size_t AppendText(char byte);
    bool HasText() const;
    // A status frame came: the text line printed just before it is kept for the front end.
    void NoteTextBeforeStatus();
    // The port is quiet: what is printed from now on is heard afresh by the request gate.
    void NoteQuiet();
    // Puts the request to the gate (see SetRequestGate).
    bool AnotherReceiverAsks() const;
    // The first entry of the list started last, for a receiver that starts afresh; empty
    // when no list was started.
    UpgradeBufPtr FirstEntry() const;
    int32_t GetBaudRate() const;
    bool IsIdle() const;
    // False when the thread begins, true as the last thing it does on every way it ends.
    void SetIdle(bool idle);
    void SetOpenStatus(const PortStatus& status);
    void SetIoStatus(const PortStatus& status);

    int32_t LineNumber() const { return lineNumber_; }

private:
    // Lock held. Starts a thread unless one runs; false only when none could be made.
    bool StartThreadLocked(EventCallback callback, std::shared_ptr<Comm> port);
    bool ThreadRunsLocked() const { return !idle_ || started_; }
    std::shared_ptr<Comm> PreparePort() const;

    const int32_t lineNumber_;
    EventCallback callback_ = nullptr;
    UpgradeBufPtr pendingImage_;
    int32_t request_ = 0;
    std::shared_ptr<Comm> preparedPort_;
    ByteBuffer text_;
    std::string textLine_;        // the line of text being received
    std::string lastTextLine_;    // the last one ended with something on it
    std::string textBeforeStatus_;
    std::string heardSinceQuiet_;  // at most kTextLimit / 4, the newest
    bool quiet_ = false;           // the port was quiet: the next byte starts heardSinceQuiet_ afresh
    RequestGate gate_;
    UpgradeBufPtr firstEntry_;
    int32_t baudRate_ = kDefaultBaudRate;
    bool idle_ = true;
    bool started_ = false;
    PortStatus openStatus_;
    PortStatus ioStatus_;

    std::atomic<uint64_t> sentBytes_{0};

    // Front end only, no lock.
    std::atomic<bool> listRunning_{false};
    int32_t listIndex_ = -1;
    std::vector<UpgradeBufPtr> listEntries_;
};

}  // namespace KelmorToolSet
