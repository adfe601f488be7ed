/*
 * Simulates serial lines in memory, so that tests can drive a port without hardware. A test acts
 * on a FakeLine, which changes the LineData of its COM number and wakes the device that has the
 * line open; the device's wait then looks at that data again. Lines, devices, events and clock
 * callbacks meet in one FakeHub, and methods whose names end in Locked expect its mutex to be
 * held. The port thread is also counted busy or idle for the platform, and whoever wakes it marks
 * it busy before it runs.
 */
#include "serial/testing/FakeCommDevice.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/WorkerActivity.h"
#include "serial/CommSettings.h"
#include "serial/SerialPort.h"

namespace serial::testing {

class FakeCommDevice;

namespace {

// An error to inject into one kind of call, and how many calls it is to hit.
struct Failure {
    int error = 0;
    int times = 0;  // < 0: every call
};

}  // namespace

// Belongs to the COM number, not to an opening: received bytes, counters and written frames
// outlive a close. Entries are never erased and a map does not move them, so a device may keep a
// plain pointer to its line.
struct LineData {
    std::deque<std::uint8_t> received;
    // Events raised by the test that no wait has picked up yet.
    DWORD pendingEvents = 0;
    std::map<CommOp, Failure> failures;
    bool unplugged = false;
    int generation = 0;                // grows at every unplugging; a device opened before is gone
    FakeCommDevice* device = nullptr;  // the device that has the line open
    int openCount = 0;
    std::u16string lastDevicePath;
    std::u16string lastSettings;
    CommTimeouts timeouts;
    DWORD eventMask = 0;
    // Not the port's settings, so that a test sees whether the port set its own.
    DCB state{38400, 7, EVENPARITY, TWOSTOPBITS};
    int purgeCount = 0;
    // The most bytes WriteAtOnce takes in one call; 0 makes the device say that it does not write
    // at once.
    std::size_t atOnceLimit = 0;
    bool lineWatchResting = false;
    std::vector<std::vector<std::uint8_t>> written;
    // Shared so that Write can run the handler after unlocking, even if a test replaces it
    // meanwhile.
    std::shared_ptr<const FakeLine::WriteHandler> writeHandler;
};

// Everything of the fake shares one lock, so a wake-up can never slip between a wait's last
// look and its sleep.
struct FakeHub {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::uint32_t, LineData> lines;
    std::map<std::uint32_t, std::unique_ptr<FakeLine>> handles;
    FakeCommBackend::PauseClock pauseClock;
};

// The end of one pause of a port thread on the virtual clock, shared with the callback that the
// clock runs (which may come after the device has gone). Guarded by the hub's lock.
struct PauseEnd {
    FakeCommDevice* device = nullptr;  // while the thread still pauses
    // Tells the pausing thread that its pause is over, be it by the clock or by shutdown.
    bool due = false;
};

namespace {

// Uses up one injected failure and returns its error, or 0 when there is none. With times at 2 two
// calls fail, the second removes the entry and the third goes through; a negative count never runs
// out.
int TakeFailure(LineData& line, CommOp op) {
    auto it = line.failures.find(op);
    if (it == line.failures.end()) {
        return 0;
    }
    const int error = it->second.error;
    if (it->second.times > 0 && --it->second.times == 0) {
        line.failures.erase(it);
    }
    return error;
}

class FakeCommEvent;

}  // namespace

class FakeCommDevice final : public CommDevice {
  public:
    explicit FakeCommDevice(std::shared_ptr<FakeHub> hub) : hub_(std::move(hub)) {}

    ~FakeCommDevice() override {
        std::lock_guard guard(hub_->mutex);
        DetachLocked();
        // Ends a busy count that is still open, so that the platform's begins and ends stay
        // balanced.
        ReleaseBusyLocked();
    }

    int Open(const std::u16string& devicePath) override {
        std::lock_guard guard(hub_->mutex);
        DetachLocked();
        // Kept even when the opening fails, because Reopen tries the same path again.
        path_ = devicePath;
        const int number = ParseComDevicePath(devicePath);
        auto it = hub_->lines.find(static_cast<std::uint32_t>(number));
        if (number == 0 || it == hub_->lines.end() || it->second.unplugged) {
            return ENOENT;
        }
        LineData& line = it->second;
        // Comes after the check for a missing line, so an unplugged line does not use up an
        // injected Open failure.
        if (const int error = TakeFailure(line, CommOp::Open)) {
            return error;
        }
        if (line.device != nullptr) {
            return EBUSY;  // held by another opening
        }
        line.device = this;
        line.lastDevicePath = devicePath;
        ++line.openCount;
        line_ = &line;
        // The device is bound to this generation. Unplugging raises the line's from, say, 0 to 1,
        // and the device stays gone even after a replug, until it is opened again.
        generation_ = line.generation;
        mask_ = 0;
        return 0;
    }

    int Reopen(bool) override { return Open(path_); }

    bool HasGone() const override {
        std::lock_guard guard(hub_->mutex);
        return line_ != nullptr && line_->generation != generation_;
    }

    void Close() override {
        std::lock_guard guard(hub_->mutex);
        DetachLocked();
    }

    // Only notes the request, for LineWatchResting to show to a test; events are delivered as
    // before.
    void RestLineWatch() override {
        std::lock_guard guard(hub_->mutex);
        if (line_ != nullptr) {
            line_->lineWatchResting = true;
        }
    }

    void WakeLineWatch() override {
        std::lock_guard guard(hub_->mutex);
        if (line_ != nullptr) {
            line_->lineWatchResting = false;
        }
    }

    bool IsOpen() const override {
        std::lock_guard guard(hub_->mutex);
        return line_ != nullptr;
    }

    int SetTimeouts(const CommTimeouts& timeouts) override {
        return Configure(CommOp::SetTimeouts, [&](LineData& line) { line.timeouts = timeouts; });
    }

    int SetEventMask(DWORD mask) override {
        return Configure(CommOp::SetEventMask, [&](LineData& line) {
            // Kept twice: the line's copy is there for tests and survives a close, while mask_
            // steers this device's waits and is cleared on detaching.
            line.eventMask = mask;
            mask_ = mask;
        });
    }

    int GetState(DCB& dcb) override {
        return Configure(CommOp::GetState, [&](LineData& line) { dcb = line.state; });
    }

    int BuildState(const std::u16string& settings, DCB& dcb) override {
        int built = 0;
        {
            // Recorded before an injected failure can stop the call, so a test sees the text that
            // was asked for in that case too.
            std::lock_guard guard(hub_->mutex);
            if (line_ != nullptr) {
                line_->lastSettings = settings;
            }
        }
        const int error =
            Configure(CommOp::BuildState, [&](LineData&) { built = BuildCommDCB(settings, dcb); });
        // An injected or EBADF error goes first; otherwise the parser's own result, carried out of
        // the lambda in built, is returned.
        return error != 0 ? error : built;
    }

    int SetState(const DCB& dcb) override {
        return Configure(CommOp::SetState, [&](LineData& line) { line.state = dcb; });
    }

    int Purge(DWORD flags) override {
        return Configure(CommOp::Purge, [&](LineData& line) {
            ++line.purgeCount;
            // Writes are recorded at once and never queue here, so clearing the output has no
            // effect beyond the count.
            if ((flags & PURGE_RXCLEAR) != 0) {
                line.received.clear();
            }
        });
    }

    CommWaitResult WaitForEvents(CommEvent* const (&waitHandles)[3], bool watchLine) override;

    // With a pause clock the thread pauses on it, counted idle meanwhile, so that bytes and
    // timers due within the pause come in their time; the shutdown event cuts it short. Without
    // one no byte could arrive while the thread pauses: it returns at once.
    void PauseForMoreBytes(std::chrono::milliseconds pause) override;

    int QueueStatus(DWORD& bytesWaiting) override {
        std::lock_guard guard(hub_->mutex);
        if (const int error = UsableLocked(CommOp::QueueStatus)) {
            return error;
        }
        bytesWaiting = static_cast<DWORD>(line_->received.size());
        return 0;
    }

    CommIoResult ReadByte(BYTE& byte) override {
        std::lock_guard guard(hub_->mutex);
        if (const int error = UsableLocked(CommOp::ReadStart)) {
            return {error, false, 0};
        }
        if (line_->received.empty()) {
            return {0, false, 0};
        }
        const std::uint8_t next = line_->received.front();
        // Taken off the queue before the completion failure is looked at, so a read failing that
        // way loses its byte. An empty queue returns earlier and leaves the failure for a later
        // read.
        line_->received.pop_front();
        if (const int error = TakeFailure(*line_, CommOp::ReadCompletion)) {
            return {error, true, 0};
        }
        byte = next;
        return {0, false, 1};
    }

    CommIoResult Write(const BYTE* data, DWORD length) override {
        std::vector<std::uint8_t> frame(data, data + length);
        std::shared_ptr<const FakeLine::WriteHandler> handler;
        {
            std::lock_guard guard(hub_->mutex);
            if (const int error = UsableLocked(CommOp::WriteStart)) {
                return {error, false, 0};
            }
            // WriteStart fails before anything is pending, WriteCompletion after; neither records
            // the frame nor calls the handler.
            if (const int error = TakeFailure(*line_, CommOp::WriteCompletion)) {
                return {error, true, 0};
            }
            line_->written.push_back(frame);
            handler = line_->writeHandler;
        }
        // Called without the lock, since a handler that answers through PushReceived takes the
        // same mutex and would deadlock.
        if (handler && *handler) {
            (*handler)(frame);
        }
        return {0, false, length};
    }

    bool WritesAtOnce() const override {
        std::lock_guard guard(hub_->mutex);
        return line_ != nullptr && line_->atOnceLimit > 0;
    }

    CommIoResult WriteAtOnce(const BYTE* data, DWORD length) override {
        std::size_t limit = 0;
        {
            std::lock_guard guard(hub_->mutex);
            limit = line_ != nullptr ? line_->atOnceLimit : 0;
        }
        if (limit == 0) {
            return {};
        }
        // A limit of 4 and a length of 10 record a frame of 4 bytes and report 4 transferred. The
        // lock was released above because Write takes it itself.
        return Write(data, static_cast<DWORD>(std::min<std::size_t>(length, limit)));
    }

    void NoteThreadBusy() override {
        std::lock_guard guard(hub_->mutex);
        AcquireBusyLocked();
    }

    void NoteThreadIdle() override {
        std::lock_guard guard(hub_->mutex);
        ReleaseBusyLocked();
    }

    // The thread is woken with work: it counts as busy from now on.
    void AcquireBusyLocked() {
        // The flag makes repeated calls harmless: each NoteWorkBegins is matched by one
        // NoteWorkEnds.
        if (!busy_) {
            busy_ = true;
            platform::NoteWorkBegins();
        }
    }

    void ReleaseBusyLocked() {
        if (busy_) {
            busy_ = false;
            platform::NoteWorkEnds();
        }
    }

    // Called by whoever changed what the waiting thread looks at.
    void WakeLocked(bool concernsLine) {
        // A wait without the line ignores changes that concern only the line, so its thread is not
        // counted busy for bytes it would not look at.
        if (waiting_ && (!concernsLine || waitingOnLine_)) {
            // The waker does this, not the woken thread: otherwise the platform could see no work
            // in the time before the thread runs.
            AcquireBusyLocked();
            hub_->changed.notify_all();
        }
    }

    // The shutdown event has been set while the thread pauses.
    void EndPauseLocked() {
        if (pauseEnd_ != nullptr) {
            // Cutting the link keeps the clock's callback, when it comes later, from touching the
            // device.
            pauseEnd_->device = nullptr;
            pauseEnd_->due = true;
            AcquireBusyLocked();
            hub_->changed.notify_all();
        }
    }

    bool waiting_ = false;
    bool waitingOnLine_ = false;

  private:
    template <typename Step>
    int Configure(CommOp op, Step step) {
        // Settings need an open line but not a plugged one: the generation is not checked here, as
        // it is in UsableLocked.
        std::lock_guard guard(hub_->mutex);
        if (line_ == nullptr) {
            return EBADF;
        }
        if (const int error = TakeFailure(*line_, op)) {
            return error;
        }
        step(*line_);
        return 0;
    }

    // 0 when the open device may be used for op, else the errno to report.
    int UsableLocked(CommOp op) {
        // Success also promises that line_ is not null, which callers rely on. A line unplugged
        // since the opening answers EIO without using up an injected failure.
        if (line_ == nullptr) {
            return EBADF;
        }
        if (line_->generation != generation_) {
            return EIO;
        }
        return TakeFailure(*line_, op);
    }

    void DetachLocked() {
        // Clears the line's holder only if that is this device, so another opening is never thrown
        // off.
        if (line_ != nullptr && line_->device == this) {
            line_->device = nullptr;
        }
        line_ = nullptr;
        mask_ = 0;
    }

    std::shared_ptr<FakeHub> hub_;
    std::u16string path_;
    LineData* line_ = nullptr;
    int generation_ = 0;
    DWORD mask_ = 0;
    bool busy_ = false;
    CommEvent* shutdown_ = nullptr;  // of the last wait: the port's shutdown event
    std::shared_ptr<PauseEnd> pauseEnd_;
};

namespace {

// Knows which device waits or pauses on it, because Set must mark that thread as busy under the
// same lock that sets the flag.
class FakeCommEvent final : public CommEvent {
  public:
    explicit FakeCommEvent(std::shared_ptr<FakeHub> hub) : hub_(std::move(hub)) {}

    void Set() override {
        std::lock_guard guard(hub_->mutex);
        set = true;
        if (waiter != nullptr) {
            waiter->WakeLocked(false);
        }
        if (pausing != nullptr) {
            pausing->EndPauseLocked();
        }
    }

    void Reset() override {
        std::lock_guard guard(hub_->mutex);
        set = false;
    }

    bool IsSet() const override {
        std::lock_guard guard(hub_->mutex);
        return set;
    }

    // Guarded by the hub's lock.
    bool set = false;
    // The device now inside WaitForEvents with this event, null otherwise.
    FakeCommDevice* waiter = nullptr;
    FakeCommDevice* pausing = nullptr;  // a thread whose pause this event ends

  private:
    std::shared_ptr<FakeHub> hub_;
};

}  // namespace

// Decides in the same order as the real device: shutdown, a lost line, the line event with what
// else has come, line events alone, then writes. The lock is held throughout except while asleep.
CommWaitResult FakeCommDevice::WaitForEvents(CommEvent* const (&waitHandles)[3], bool watchLine) {
    auto* shutdown = static_cast<FakeCommEvent*>(waitHandles[0]);
    auto* lineEvent = static_cast<FakeCommEvent*>(waitHandles[1]);
    auto* write = static_cast<FakeCommEvent*>(waitHandles[2]);
    std::unique_lock lock(hub_->mutex);
    // Remembered for PauseForMoreBytes, which is not given the events but must end on shutdown.
    shutdown_ = shutdown;
    if (watchLine) {
        // Looked at once per call, before the loop, so a wake-up within one wait does not use up a
        // second Wait failure.
        if (const int error = UsableLocked(CommOp::Wait)) {
            return {-1, 0, error};
        }
    }
    shutdown->waiter = this;
    lineEvent->waiter = this;
    // While the line is lost a write request is not watched, so setting that event does not wake
    // the thread.
    if (watchLine) {
        write->waiter = this;
    }
    CommWaitResult result;
    for (;;) {
        if (shutdown->set) {
            result = {0, 0, 0};
            break;
        }
        DWORD events = 0;
        if (watchLine) {
            // Catches an unplugging that happened while the thread slept; Unplug wakes it for
            // this.
            if (line_ == nullptr || line_->generation != generation_) {
                result = {-1, 0, EIO};
                break;
            }
            if ((mask_ & EV_RXCHAR) != 0 && !line_->received.empty()) {
                events |= EV_RXCHAR;
            }
            events |= line_->pendingEvents & mask_;
            // Clears the events outside the mask too, so they do not turn up after a later mask
            // change.
            line_->pendingEvents = 0;
        }
        if (lineEvent->set) {
            // Written directly, since Reset() would lock the mutex that is already held.
            lineEvent->set = false;
            result = {1, events, 0};
            break;
        }
        // True after Unplug and Replug: the line is there, but with a newer generation than this
        // opening.
        if (!watchLine && line_ != nullptr && !line_->unplugged &&
            line_->generation != generation_) {
            result = {kWaitDeviceMayBeBack, 0, 0};
            break;
        }
        if (events != 0) {
            result = {1, events, 0};
            break;
        }
        if (watchLine && write->set) {
            result = {2, 0, 0};
            break;
        }
        waiting_ = true;
        waitingOnLine_ = watchLine;
        // The thread counts as idle only now, when its last look has found nothing; the lock keeps
        // a waker from slipping in before the sleep.
        ReleaseBusyLocked();
        hub_->changed.notify_all();  // for WaitUntilThreadWaits
        // A wake-up may be meant for another thread that shares the condition, so the loop checks
        // everything afresh.
        hub_->changed.wait(lock);
        waiting_ = false;
        waitingOnLine_ = false;
    }
    // From here on Set must not reach this device, which may be busy elsewhere or already
    // destroyed.
    shutdown->waiter = nullptr;
    lineEvent->waiter = nullptr;
    write->waiter = nullptr;
    return result;
}

void FakeCommDevice::PauseForMoreBytes(std::chrono::milliseconds pause) {
    std::unique_lock lock(hub_->mutex);
    auto* shutdown = static_cast<FakeCommEvent*>(shutdown_);
    // Without a clock, before the first wait or after shutdown there is nothing to pause for.
    if (!hub_->pauseClock || shutdown == nullptr || shutdown->set) {
        return;
    }
    auto end = std::make_shared<PauseEnd>();
    end->device = this;
    pauseEnd_ = end;
    shutdown->pausing = this;
    // Copied because a test may replace the hub's clock once the lock is released.
    const FakeCommBackend::PauseClock clock = hub_->pauseClock;
    // A weak reference, so a callback still waiting in the clock does not keep the hub alive.
    std::weak_ptr<FakeHub> weakHub = hub_;
    // A clock that runs the callback at once would otherwise block on this mutex.
    lock.unlock();
    // Scheduled while the thread still counts busy, so the clock cannot pass the pause's end.
    clock(pause, [weakHub, end] {
        std::shared_ptr<FakeHub> hub = weakHub.lock();
        if (!hub) {
            return;
        }
        std::lock_guard guard(hub->mutex);
        if (end->device != nullptr) {
            end->device->AcquireBusyLocked();
            end->device = nullptr;
            end->due = true;
            hub->changed.notify_all();
        }
    });
    lock.lock();
    // The callback or shutdown may have come while the lock was free; the thread then stays busy
    // and does not sleep.
    if (!end->due) {
        ReleaseBusyLocked();
        hub_->changed.wait(lock, [&] { return end->due; });
    }
    // A callback that comes after a shutdown finds null here and does nothing, even if the device
    // has been destroyed.
    end->device = nullptr;
    pauseEnd_.reset();
    shutdown->pausing = nullptr;
}

// FakeLine

namespace {

// The entry is there for every FakeLine, because Line() creates it before the handle; at() would
// throw otherwise.
LineData& DataOf(FakeHub& hub, std::uint32_t number) {
    return hub.lines.at(number);
}

}  // namespace

void FakeLine::PushReceived(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard guard(hub_.mutex);
    LineData& line = DataOf(hub_, number_);
    // Bytes are queued even while nobody has the line open, and opening does not clear them, so
    // the next device reads them.
    line.received.insert(line.received.end(), bytes.begin(), bytes.end());
    if (line.device != nullptr) {
        line.device->WakeLocked(true);
    }
}

void FakeLine::RaiseEvents(DWORD events) {
    std::lock_guard guard(hub_.mutex);
    LineData& line = DataOf(hub_, number_);
    // Bits are merged, so the same event raised twice before a wait is reported once.
    line.pendingEvents |= events;
    if (line.device != nullptr) {
        line.device->WakeLocked(true);
    }
}

void FakeLine::SetWriteHandler(WriteHandler handler) {
    std::lock_guard guard(hub_.mutex);
    DataOf(hub_, number_).writeHandler = std::make_shared<const WriteHandler>(std::move(handler));
}

void FakeLine::WriteAtOnceUpTo(std::size_t limit) {
    std::lock_guard guard(hub_.mutex);
    DataOf(hub_, number_).atOnceLimit = limit;
}

void FakeLine::FailNext(CommOp op, int error, int times) {
    std::lock_guard guard(hub_.mutex);
    // Replaces an earlier failure of the same operation, along with what was left of its count.
    DataOf(hub_, number_).failures[op] = Failure{error, times};
}

void FakeLine::ClearFailures() {
    std::lock_guard guard(hub_.mutex);
    DataOf(hub_, number_).failures.clear();
}

void FakeLine::Unplug() {
    std::lock_guard guard(hub_.mutex);
    LineData& line = DataOf(hub_, number_);
    line.unplugged = true;
    // Raised before the wake-up, so the waiting thread finds its generation outdated and returns
    // EIO. Bytes and events not yet picked up are lost with the device.
    ++line.generation;
    line.received.clear();
    line.pendingEvents = 0;
    if (line.device != nullptr) {
        line.device->WakeLocked(true);
    }
}

void FakeLine::Replug() {
    std::lock_guard guard(hub_.mutex);
    LineData& line = DataOf(hub_, number_);
    line.unplugged = false;
    if (line.device != nullptr) {
        // Wakes a wait without the line too, which then reports that the device may be back. The
        // generation is left alone, so the port must open the line again.
        line.device->WakeLocked(false);
    }
}

bool FakeLine::LineWatchResting() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).lineWatchResting;
}

std::vector<std::vector<std::uint8_t>> FakeLine::WrittenFrames() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).written;
}

void FakeLine::ForgetWrittenFrames() {
    std::lock_guard guard(hub_.mutex);
    DataOf(hub_, number_).written.clear();
    DataOf(hub_, number_).written.shrink_to_fit();
}

// Stays true after an unplugging until the port closes or reopens its device.
bool FakeLine::IsOpen() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).device != nullptr;
}

int FakeLine::OpenCount() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).openCount;
}

std::u16string FakeLine::LastDevicePath() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).lastDevicePath;
}

std::u16string FakeLine::LastSettingsText() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).lastSettings;
}

CommTimeouts FakeLine::Timeouts() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).timeouts;
}

DWORD FakeLine::EventMask() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).eventMask;
}

DCB FakeLine::State() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).state;
}

int FakeLine::PurgeCount() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).purgeCount;
}

std::size_t FakeLine::BytesWaiting() const {
    std::lock_guard guard(hub_.mutex);
    return DataOf(hub_, number_).received.size();
}

// Returns false when the time runs out. The wait signals the condition just before it sleeps,
// which is what ends this one.
bool FakeLine::WaitUntilThreadWaits(int timeoutMs) const {
    std::unique_lock lock(hub_.mutex);
    return hub_.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] {
        const LineData& line = hub_.lines.at(number_);
        return line.device != nullptr && line.device->waiting_;
    });
}

bool FakeLine::ThreadWaitsWithoutDevice() const {
    std::lock_guard guard(hub_.mutex);
    const LineData& line = DataOf(hub_, number_);
    return line.device != nullptr && line.device->waiting_ && !line.device->waitingOnLine_;
}

// The backend

FakeCommBackend::FakeCommBackend() : hub_(std::make_shared<FakeHub>()) {}

// Devices and events share the hub, so it lives on until the last of them has gone.
FakeCommBackend::~FakeCommBackend() = default;

// The first request for a number creates its line; opening a number that was never requested gives
// ENOENT. The reference stays good for as long as the hub lives.
FakeLine& FakeCommBackend::Line(std::uint32_t comNumber) {
    std::lock_guard guard(hub_->mutex);
    auto& handle = hub_->handles[comNumber];
    if (!handle) {
        hub_->lines.try_emplace(comNumber);
        handle.reset(new FakeLine(*hub_, comNumber));
    }
    return *handle;
}

std::unique_ptr<CommDevice> FakeCommBackend::CreateDevice() {
    return std::make_unique<FakeCommDevice>(hub_);
}

// Takes effect for pauses that begin afterwards; one under way keeps the clock it copied.
void FakeCommBackend::SetPauseClock(PauseClock clock) {
    std::lock_guard guard(hub_->mutex);
    hub_->pauseClock = std::move(clock);
}

std::unique_ptr<CommEvent> FakeCommBackend::CreateEvent() {
    return std::make_unique<FakeCommEvent>(hub_);
}

// Installs itself as the ports' backend and keeps the one it replaced, so nested scopes must end
// in reverse order.
ScopedFakeComm::ScopedFakeComm() : replaced_(CSerialPort::SetCommBackend(this)) {}

ScopedFakeComm::~ScopedFakeComm() {
    CSerialPort::SetCommBackend(replaced_);
}

}  // namespace serial::testing
