#include "serial/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/TimeFunctions.h"
#include "platform/Wnd.h"
#include "platform/WorkerActivity.h"
#include "serial/CommSettings.h"
#include "serial/ErrorText.h"
#include "serial/SerialMessageBox.h"

namespace {

std::atomic<serial::CommBackend*> installedBackend{nullptr};

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr std::uint32_t kWriteBufferSize = 512;
constexpr const char16_t* kErrorCaption = u"Application Error";

// Reads return at once with the bytes the driver holds; a write may take 2 ms per byte plus a
// second, which leaves a 512-byte frame at 9600 baud (533 ms on the wire) ample room.
constexpr CommTimeouts kPortTimeouts{MAXDWORD, 0, 0, 2, 1000};

}  // namespace

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() {
    if (thread && !thread->HasEnded()) {
        // A suspended thread must still see the shutdown event, so the gate opens for good.
        shutdownEvent->Set();
        thread->Release(portHandle.get());
        thread->WaitEnded();
    }
    if (portHandle) {
        portHandle->Close();
        portHandle.reset();
    }
    shutdownEvent.reset();
    overlapped.event.reset();
    writeEvent.reset();
    writeBuffer.reset();
}

serial::CommBackend* CSerialPort::SetCommBackend(serial::CommBackend* backend) {
    return installedBackend.exchange(backend, std::memory_order_acq_rel);
}

serial::CommBackend& CSerialPort::CurrentCommBackend() {
    serial::CommBackend* backend = installedBackend.load(std::memory_order_acquire);
    return backend != nullptr ? *backend : serial::SystemCommBackend();
}

std::int32_t CSerialPort::Open(CWnd* ownerWindow, std::uint32_t number) {
    lossShown.store(false, std::memory_order_relaxed);
    if (thread) {
        if (!DeviceLost() && thread->IsParked()) {
            // Unplugged while the port was closed: the thread, parked at its gate, has not seen
            // it, and must not meet the dead device when it is resumed.
            std::lock_guard guard(lock);
            if (portHandle->HasGone()) {
                deviceLost.store(true, std::memory_order_release);
            }
        }
        return DeviceLost() ? OpenLostDeviceAfresh() : 1;
    }
    // Without a thread object no thread has run (a started thread keeps its object as long as
    // the port lives), so there is no monitoring thread to tell to end here.

    serial::CommBackend& backend = CurrentCommBackend();
    for (std::unique_ptr<serial::CommEvent>* event :
         {&overlapped.event, &writeEvent, &shutdownEvent}) {
        if (*event) {
            (*event)->Reset();
        } else {
            *event = backend.CreateEvent();
        }
    }
    waitHandles[0] = shutdownEvent.get();
    waitHandles[1] = overlapped.event.get();
    waitHandles[2] = writeEvent.get();

    owner = ownerWindow;
    writeBuffer = std::make_unique<std::uint8_t[]>(kWriteBufferSize);
    portNumber = number;
    writeBufferSize = kWriteBufferSize;
    eventMask = EV_RXCHAR | EV_CTS;
    timeouts = kPortTimeouts;

    int error = 0;
    const char16_t* failedStep = nullptr;
    {
        std::lock_guard guard(lock);
        if (portHandle) {
            portHandle->Close();
            portHandle.reset();
        }
        std::unique_ptr<serial::CommDevice> device = backend.CreateDevice();
        if (device->Open(serial::FormatComDevicePath(portNumber)) != 0) {
            return 0;
        }
        portHandle = std::move(device);
        failedStep = Configure(error);
        portHandle->Purge(kPurgeAll);
    }
    if (failedStep != nullptr) {
        ShowCommError(failedStep, error);
    }
    return 1;
}

const char16_t* CSerialPort::Configure(int& error) {
    const std::u16string settings = serial::FormatPortSettings(9600, 'N', 8, 1);
    if ((error = portHandle->SetTimeouts(timeouts)) != 0) {
        return u"SetCommTimeouts()";
    }
    if ((error = portHandle->SetEventMask(eventMask)) != 0) {
        return u"SetCommMask()";
    }
    if ((error = portHandle->GetState(dcb)) != 0) {
        return u"GetCommState()";
    }
    if ((error = portHandle->BuildState(settings, dcb)) != 0) {
        return u"BuildCommDCB()";
    }
    if ((error = portHandle->SetState(dcb)) != 0) {
        return u"SetCommState()";
    }
    return nullptr;
}

std::int32_t CSerialPort::OpenLostDeviceAfresh() {
    int error = 0;
    const char16_t* failedStep = nullptr;
    {
        // The thread leaves a lost device alone and takes the lock for everything else, so
        // the device can be replaced under it.
        std::lock_guard guard(lock);
        if (portHandle->Reopen(false) != 0) {
            return 0;
        }
        failedStep = Configure(error);
        portHandle->Purge(kPurgeAll);
        // A frame queued while the device was gone belongs to a request long settled (a port
        // is only opened while the line is idle); it must not go out on the new device.
        writeEvent->Reset();
        deviceLost.store(false, std::memory_order_release);
    }
    // The thread waits on this event while its device is lost: wake it to watch the new one.
    overlapped.event->Set();
    if (failedStep != nullptr) {
        ShowCommError(failedStep, error);
    }
    return 1;
}

void CSerialPort::ReopenLostDevice() {
    int error = 0;
    const char16_t* failedStep = nullptr;
    {
        std::lock_guard guard(lock);
        // The operator may have opened it afresh a moment ago.
        if (!DeviceLost() || portHandle->Reopen(true) != 0) {
            return;
        }
        failedStep = Configure(error);
        portHandle->Purge(kPurgeAll);
        // The request of that frame has been given up or is still waiting for its reply's
        // time-out: the reading goes on with its next request.
        writeEvent->Reset();
        deviceLost.store(false, std::memory_order_release);
    }
    if (failedStep != nullptr) {
        ShowThreadError(failedStep, error, false);
    }
}

void CSerialPort::QueueWrite(const std::uint8_t* data, std::int32_t length) {
    if (!writeBuffer || !writeEvent || data == nullptr || length < 0 ||
        static_cast<std::uint32_t>(length) > writeBufferSize ||
        (thread && thread->SuspendCount() > 0)) {
        return;
    }
    std::memcpy(writeBuffer.get(), data, static_cast<std::size_t>(length));
    requestQueuedMs.store(platform::SteadyMilliseconds(), std::memory_order_relaxed);
    bytesToWrite.store(length, std::memory_order_release);
    if (!WriteWhileThreadWaits(static_cast<DWORD>(length))) {
        writeEvent->Set();
    }
}

bool CSerialPort::WriteWhileThreadWaits(DWORD length) {
    // Waking the thread for a request costs it a sleep and a wake-up of its own. The thread
    // cannot hold bytes read before this purge: it waits only once it has handed over what it
    // read. Never waits for the lock: a thread that holds it is busy and writes the frame itself.
    std::unique_lock guard(lock, std::try_to_lock);
    if (!guard.owns_lock() || !waitingForEvents || DeviceLost() || !portHandle->WritesAtOnce()) {
        return false;
    }
    overlapped.offset = 0;
    overlapped.offsetHigh = 0;
    purgedForRequests.fetch_add(1, std::memory_order_acq_rel);
    portHandle->Purge(kPurgeAll);
    awaitingFirstByte = true;
    const serial::CommIoResult written = portHandle->WriteAtOnce(writeBuffer.get(), length);
    if (written.error != 0) {
        // Reported by the thread, as a failure of its own write is.
        writeFailure = written;
        overlapped.event->Set();
        return true;
    }
    if (written.transferred >= length) {
        return true;
    }
    // The driver's buffer is full: the thread waits for room and writes the rest.
    std::memmove(writeBuffer.get(), writeBuffer.get() + written.transferred,
                 length - written.transferred);
    bytesToWrite.store(static_cast<std::int32_t>(length - written.transferred),
                       std::memory_order_release);
    writeRestOnly = true;
    return false;
}

void CSerialPort::ReportWriteFailure() {
    serial::CommIoResult failure;
    {
        std::lock_guard guard(lock);
        failure = std::exchange(writeFailure, serial::CommIoResult{});
    }
    if (failure.error != 0) {
        ShowThreadError(u"WriteFile()", failure.error, NoteLossIf(failure.error));
    }
}

bool CSerialPort::StartMonitorThread() {
    if (thread || !portHandle) {
        return false;
    }
    {
        // What came before monitoring starts is dropped. Done here rather than on the new
        // thread, so that nothing arriving after this call returns can be lost.
        std::lock_guard guard(lock);
        if (portHandle->IsOpen()) {
            portHandle->Purge(kPurgeAll);
        }
    }
    auto started = std::make_shared<CPortThread>();
    // Stored before the thread runs: the thread passes this object's gate.
    thread = started;
    portHandle->NoteThreadBusy();
    char name[16];
    std::snprintf(name, sizeof name, "COM%u monitor", static_cast<unsigned>(portNumber));
    if (!started->Launch([this] { return PortMonitorThread(this); }, name)) {
        portHandle->NoteThreadIdle();
        thread.reset();
        return false;
    }
    return true;
}

void CSerialPort::SuspendThread() {
    if (thread) {
        thread->Suspend();
        // Out of its wait and to the gate, so that nothing the line does reaches the owner.
        overlapped.event->Set();
    }
}

void CSerialPort::ResumeThread() {
    if (thread) {
        thread->Resume(portHandle.get());
    }
}

bool CSerialPort::PassGate() {
    const bool rested = thread->PassGate(portHandle.get(), [this] {
        std::lock_guard guard(lock);
        portHandle->RestLineWatch();
    });
    if (rested && !DeviceLost()) {
        std::lock_guard guard(lock);
        portHandle->WakeLineWatch();
    }
    return rested;
}

UINT CSerialPort::PortMonitorThread(CSerialPort* port) {
    port->threadAlive.store(1, std::memory_order_release);
    for (;;) {
        bool parked = port->PassGate();
        port->SettleHandOver(false, parked);
        const bool watchLine = !port->DeviceLost();
        if (watchLine) {
            std::lock_guard guard(port->lock);
            port->waitingForEvents = true;
        }
        const serial::CommWaitResult woke =
            port->portHandle->WaitForEvents(port->waitHandles, watchLine);
        if (watchLine) {
            std::lock_guard guard(port->lock);
            port->waitingForEvents = false;
        }
        if (woke.error != 0) {
            // A wait that fails would fail again at once: the device is left alone from here
            // on, after one box, instead of spinning.
            if (watchLine) {
                port->deviceLost.store(true, std::memory_order_release);
                port->ShowThreadError(u"WaitCommEvent()", woke.error, true);
            }
            continue;
        }
        switch (woke.index) {
            case serial::kWaitDeviceMayBeBack:
                port->ReopenLostDevice();
                break;
            case 0:
                port->handOver.Withdraw();
                port->handOverCount = 0;
                port->portHandle->NoteThreadIdle();
                port->threadAlive.store(0, std::memory_order_release);
                return 100;
            case 1: {
                static constexpr struct {
                    DWORD event;
                    UINT message;
                } kNotifications[] = {{EV_CTS, WM_PORT_CTS},
                                      {EV_RXFLAG, WM_PORT_RXFLAG},
                                      {EV_BREAK, WM_PORT_BREAK},
                                      {EV_ERR, WM_PORT_ERROR},
                                      {EV_RING, WM_PORT_RING}};
                bool parked = port->PassGate();
                port->SettleHandOver(false, parked);
                port->ReportWriteFailure();
                for (const auto& notification : kNotifications) {
                    if ((woke.events & notification.event) != 0 && port->owner != nullptr) {
                        port->owner->SendMessage(notification.message, 0, port->portNumber);
                    }
                }
                if ((woke.events & EV_RXCHAR) != 0) {
                    port->ReceivePending();
                }
                // A request queued while bytes came goes out now: the bytes still waiting
                // would otherwise win every wait ahead of it.
                if (!port->DeviceLost() && port->writeEvent->IsSet()) {
                    port->WritePending();
                }
                break;
            }
            case 2:
                port->WritePending();
                break;
            default:
                break;
        }
    }
}

namespace {
// At 9600 baud the bytes of a reply come about a millisecond apart. What the thread finds waiting
// when it wakes is read and handed over at once, so that every byte counts at the moment it was
// read: the 15 s reply time-out sees a first byte at the time it came. Then the thread lets the
// queue fill while it still grows, so that the rest of a reply reaches the window in one more
// burst instead of one wake-up per byte; each byte is still its own message. A lone first byte
// is a reply still on the line: one long pause holds most of the rest whole. Bytes that came
// together (an adapter passes them on in packets) get short pauses only. A longer stream is
// handed over at least every kMostGather. A pause that ends with fewer new bytes than the line
// could have carried in it, by a short pause's worth or more, needs no look after it: the bytes
// stopped coming, and the next pause would only cost the thread another wake-up.
constexpr auto kFirstGatherPause = std::chrono::milliseconds(20);
constexpr auto kGatherPause = std::chrono::milliseconds(5);
constexpr auto kMostGather = std::chrono::milliseconds(40);
// A reply's first byte goes at once from this long after its request on: the reply's 15 s
// time-out could end while it waited for the rest.
constexpr std::int64_t kFirstByteAtOnceAfterMs = 14000;

// Whether `bytes` took the line, at these settings, at least a short pause less than `pause`
// (a byte is a start bit, the data, parity and the stop bits).
bool CameWellWithin(const DCB& dcb, DWORD bytes, std::chrono::milliseconds pause) {
    if (dcb.baudRate == 0) {
        return false;
    }
    const std::uint64_t bitsPerByte = 1u + dcb.byteSize + (dcb.parity != NOPARITY ? 1u : 0u) +
                                      (dcb.stopBits == ONESTOPBIT ? 1u : 2u);
    const std::chrono::microseconds lineTime(std::uint64_t{bytes} * bitsPerByte * 1000000u /
                                             dcb.baudRate);
    return lineTime + kGatherPause <= pause;
}
}  // namespace

bool CSerialPort::LetQueueFill(bool afterLoneByte, DWORD& waiting) {
    waiting = 0;
    for (auto waited = std::chrono::milliseconds(0); waited < kMostGather;) {
        const auto pause = waited.count() == 0 && afterLoneByte ? kFirstGatherPause : kGatherPause;
        portHandle->PauseForMoreBytes(pause);
        waited += pause;
        if (shutdownEvent->IsSet() || writeEvent->IsSet()) {
            // A request queued meanwhile: the write's purge takes what came.
            return false;
        }
        DWORD now = 0;
        bool stopped = false;
        {
            std::lock_guard guard(lock);
            if (portHandle->QueueStatus(now) != 0) {
                waiting = MAXDWORD;
                return true;  // the read that follows finds out what went wrong
            }
            stopped = now == waiting || CameWellWithin(dcb, now - std::min(now, waiting), pause);
        }
        waiting = now;
        if (stopped) {
            return true;
        }
    }
    return true;
}

bool CSerialPort::FirstByteMayWaitForRest(DWORD waiting) const {
    // A reply's first byte that comes alone is a reply still on the line: handed over with the
    // rest, the whole reply reaches the window in one run of messages instead of two, and each
    // run wakes the window's thread. The rest would follow within the same gather anyway.
    const std::int64_t sinceRequest =
        platform::SteadyMilliseconds() - requestQueuedMs.load(std::memory_order_relaxed);
    return waiting == 1 && sinceRequest >= 0 && sinceRequest < kFirstByteAtOnceAfterMs;
}

bool CSerialPort::MayHandOverMore() const {
    // A handler that closes the port holds the rest back: they wait for its opening. A request
    // queued or gone out since they were read makes them stale: its purge would have taken them,
    // had they still been in the driver.
    return thread->SuspendCount() == 0 && !shutdownEvent->IsSet() && !writeEvent->IsSet() &&
           purgedForRequests.load(std::memory_order_acquire) == handOverReadAfter;
}

bool CSerialPort::HandOverReceived(std::size_t count) {
    handOverCount = count;
    handOverTaken = 0;
    bool parked = false;
    return PostHandOverRest(parked);
}

bool CSerialPort::PostHandOverRest(bool& parked) {
    parked = PassGate() || parked;
    if (shutdownEvent->IsSet()) {
        handOverCount = 0;
        return false;
    }
    if (writeEvent->IsSet() ||
        purgedForRequests.load(std::memory_order_acquire) != handOverReadAfter) {
        handOverCount = 0;
        return true;
    }
    // The owner's thread is woken for the bytes; this one goes back to the line instead of
    // waiting for them to be taken, which would cost it a sleep and a wake-up more.
    handOver.Post(*owner, WM_PORT_BYTE_RECEIVED, receivedBytes + handOverTaken,
                  handOverCount - handOverTaken, portNumber, mayHandOverMore);
    return true;
}

bool CSerialPort::SettleHandOver(bool wait, bool& parked) {
    while (handOverCount > 0) {
        if (!wait && handOver.Pending()) {
            return true;  // a closing that holds bytes back wakes the thread
        }
        handOverTaken += handOver.WaitDone();
        if (handOverTaken >= handOverCount) {
            handOverCount = 0;
            return true;
        }
        if (!PostHandOverRest(parked)) {
            return false;
        }
    }
    return true;
}

void CSerialPort::ReceivePending() {
    bool gathered = false;
    // The queue's size as last seen, when nothing can have taken from it since (MAXDWORD: ask).
    DWORD known = MAXDWORD;
    if (awaitingFirstByte) {
        DWORD waiting = 0;
        int status = 0;
        {
            std::lock_guard guard(lock);
            status = portHandle->QueueStatus(waiting);
        }
        if (status == 0 && waiting == 0) {
            return;  // woken by bytes that the request's purge took: the reply is still to come
        }
        awaitingFirstByte = false;
        if (status == 0 && FirstByteMayWaitForRest(waiting)) {
            if (!LetQueueFill(true, known)) {
                return;
            }
            gathered = true;
        } else if (status == 0) {
            known = waiting;
        }
    }
    // A write queued meanwhile goes first: its purge empties the receive queue.
    while (!shutdownEvent->IsSet() && !writeEvent->IsSet()) {
        const bool parked = PassGate();
        DWORD waiting = std::exchange(known, MAXDWORD);
        int status = 0;
        if (parked || waiting == MAXDWORD) {
            std::lock_guard guard(lock);
            status = portHandle->QueueStatus(waiting);
        }
        if (status != 0) {
            // The queue cannot be read once the device has gone; that is where reading failed.
            if (NoteLossIf(status)) {
                ShowThreadError(u"ReadFile()", status, true);
            }
            return;
        }
        if (waiting == 0) {
            return;
        }
        if (handOverCount > 0) {
            // receivedBytes is read into again once the owner's thread is done with it.
            bool settleParked = false;
            if (!SettleHandOver(true, settleParked)) {
                return;
            }
            if (settleParked) {
                continue;  // the queue may have changed meanwhile
            }
        }
        // Read what the driver reports waiting and no more (a read of an empty queue need not
        // return at once: under Wine it waits), up to a buffer's worth; a failing read ends the
        // batch after the bytes before it are handed over.
        const auto wanted =
            static_cast<DWORD>(std::min<std::size_t>(waiting, sizeof receivedBytes));
        serial::CommIoResult read;
        std::size_t count = 0;
        {
            std::lock_guard guard(lock);
            read = portHandle->Read(receivedBytes, wanted);
            count = std::min<std::size_t>(read.transferred, wanted);
            handOverReadAfter = purgedForRequests.load(std::memory_order_relaxed);
        }
        if (owner != nullptr && count > 0 && !HandOverReceived(count)) {
            return;
        }
        if (read.error != 0) {
            ShowThreadError(
                read.completing ? u"GetOverlappedResults() in ReadFile()" : u"ReadFile()",
                read.error, NoteLossIf(read.error));
        }
        if (DeviceLost() || (read.error == 0 && count == 0)) {
            return;
        }
        if (!gathered) {
            gathered = true;
            if (!LetQueueFill(count == 1, known)) {
                return;
            }
        }
    }
}

void CSerialPort::WritePending() {
    awaitingFirstByte = true;
    serial::CommIoResult written;
    {
        std::lock_guard guard(lock);
        overlapped.offset = 0;
        overlapped.offsetHigh = 0;
        // Whatever waits in the receive queue belongs to no request: every request starts with
        // an empty queue. (The rest of a frame begun by QueueWrite was purged for already.)
        // Counted before the write event clears, so that bytes read before the purge and not
        // yet taken stay stale throughout.
        if (!std::exchange(writeRestOnly, false)) {
            purgedForRequests.fetch_add(1, std::memory_order_acq_rel);
            writeEvent->Reset();
            portHandle->Purge(kPurgeAll);
        } else {
            writeEvent->Reset();
        }
        written = portHandle->Write(
            writeBuffer.get(), static_cast<DWORD>(bytesToWrite.load(std::memory_order_acquire)));
    }
    if (written.error != 0) {
        ShowThreadError(
            written.completing ? u"GetOverlappedResults() in WriteFile()" : u"WriteFile()",
            written.error, NoteLossIf(written.error));
    }
}

bool CSerialPort::NoteLossIf(int error) {
    if (!serial::MeansDeviceGone(error)) {
        return false;
    }
    deviceLost.store(true, std::memory_order_release);
    return true;
}

void CSerialPort::ShowThreadError(const char16_t* where, int error, bool deviceGone) {
    if (thread->SuspendCount() > 0) {
        return;
    }
    if (!deviceGone) {
        ShowCommError(where, error);
        return;
    }
    if (lossShown.exchange(true, std::memory_order_relaxed)) {
        return;
    }
    // The thread must not wait for this box: it watches for the device to come back, and the
    // reading is to go on then without anyone pressing OK. A helper waits for the box instead.
    const std::u16string text = CommErrorText(where, error);
    platform::NoteWorkBegins();  // for a virtual clock: the box is on its way
    try {
        std::thread([text] {
            serial::SerialMessageBox(nullptr, text, kErrorCaption, MB_OK | MB_ICONERROR);
            platform::NoteWorkEnds();
        }).detach();
    } catch (const std::system_error&) {
        platform::NoteWorkEnds();
    }
}

std::u16string CSerialPort::CommErrorText(const char16_t* where, int error) const {
    std::u16string text = u"WARNING:  ";
    text += where;
    text += u" Failed with the following error: \n";
    text += serial::SystemErrorText(error);
    text += u"\nPort: ";
    for (char c : std::to_string(portNumber)) {
        text += static_cast<char16_t>(c);
    }
    text += u"\n";
    return text;
}

void CSerialPort::ShowCommError(const char16_t* where, int error) {
    serial::SerialMessageBox(nullptr, CommErrorText(where, error), kErrorCaption,
                             MB_OK | MB_ICONERROR);
}
