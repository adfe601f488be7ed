/*
 * Drives a tty for the serial layer. Opening turns a COM number into a path, locks that tty and
 * puts it in raw mode; the calls after it work on the descriptor kept in fd_ and report failures
 * as errno values, 0 meaning success. WaitForEvents is the centre: one poll() covers the port's
 * events, the tty and the CTS helper, and its result tells the caller whether to stop, read, write
 * or reopen. Reopen needs the path an earlier Open stored, and the event mask must be set again
 * after each opening, because opening and closing both clear it.
 */
#include "serial/posix/PosixCommDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include "serial/CommSettings.h"
#include "serial/ErrorText.h"
#include "serial/posix/ComMap.h"

namespace serial {
namespace {

// termios does not promise that B9600 equals 9600, so the number and the constant are kept side by
// side and looked up.
struct BaudRate {
    DWORD rate;
    speed_t speed;
};

// These are the only rates SetState accepts. Each rate and each constant stands here once, so
// SpeedOf and RateOf undo each other.
constexpr BaudRate kBaudRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Leaves speed untouched when the table lacks the rate; SetState turns that into EINVAL.
bool SpeedOf(DWORD rate, speed_t& speed) {
    for (const BaudRate& b : kBaudRates) {
        if (b.rate == rate) {
            speed = b.speed;
            return true;
        }
    }
    return false;
}

// A speed outside the table reads as 0, which SetState would refuse if it were handed back.
DWORD RateOf(speed_t speed) {
    for (const BaudRate& b : kBaudRates) {
        if (b.speed == speed) {
            return b.rate;
        }
    }
    return 0;
}

std::string Narrow(const std::u16string& text) {
    std::string narrow;
    for (char16_t c : text) {
        narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return narrow;
}

void Report(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

// The device a comN entry of the devices directory points to, for the operator's benefit.
std::string ShownDevice(const std::string& path) {
    char target[4096];
    // readlink() writes no terminating null, so the string below is built from the returned
    // length. A path that is no symbolic link fails here and is shown as it is.
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) {
        return path;
    }
    return path + " -> " + std::string(target, static_cast<std::size_t>(length));
}

// The cast is unchecked: the events handed to WaitForEvents must come from this backend's
// CreateEvent.
int FdOf(CommEvent* event) {
    return static_cast<PosixCommEvent*>(event)->Fd();
}

// One read takes an eventfd's whole count (it is not a semaphore).
void Drain(int eventFd) {
    // PosixCommEvent's descriptor is non-blocking, so an empty counter ends the loop with EAGAIN
    // instead of stalling the thread; only an interrupted read is tried again.
    std::uint64_t count = 0;
    while (read(eventFd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

// COM 3 on /dev/ttyUSB0 with EACCES gives "cannot open COM3 (/dev/ttyUSB0): Permission denied"
// followed by the group hint; an empty device leaves the brackets out.
std::string DescribeOpenFailure(int comNumber, const std::string& device, int error) {
    std::string line = "vellicor: cannot open COM" + std::to_string(comNumber);
    if (!device.empty()) {
        line += " (" + device + ")";
    }
    std::u16string text = SystemErrorText(error);
    line += ": " + Narrow(text);
    if (error == EACCES) {
        line +=
            "; serial ports belong to the dialout group: sudo adduser $USER dialout, then log "
            "in again";
    }
    return line;
}

// PosixCommEvent

PosixCommEvent::PosixCommEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    // Throwing here means that an event which exists has a valid descriptor, so the destructor and
    // the polls need no check.
    if (fd_ < 0) {
        throw std::system_error(errno, std::generic_category(), "eventfd");
    }
}

PosixCommEvent::~PosixCommEvent() {
    close(fd_);
}

void PosixCommEvent::Set() {
    const std::uint64_t one = 1;
    // Without the lock a Set could fall between Reset's drain and its clearing of the flag. The
    // counter would then be 1 under a clear flag, later Resets would skip the drain, and poll
    // would keep waking.
    std::lock_guard guard(mutex_);
    // The counter only grows; a full counter is still set.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
    // Pairs with the acquire in IsSet: a thread that sees the flag also sees what the setting
    // thread wrote before it.
    set_.store(true, std::memory_order_release);
}

void PosixCommEvent::Reset() {
    std::lock_guard guard(mutex_);
    // Only Set counts, and it sets the flag with the counter: a clear flag is an empty counter.
    if (set_.load(std::memory_order_relaxed)) {
        // Ten Sets leave the counter at 10, and this one read takes it to 0, so repeated Sets end
        // in a single wake-up.
        Drain(fd_);
        set_.store(false, std::memory_order_release);
    }
}

// PosixCommDevice

PosixCommDevice::~PosixCommDevice() {
    Close();
}

// Gives up the current tty before anything is looked up, so a failed Open leaves the device
// closed.
int PosixCommDevice::Open(const std::u16string& devicePath) {
    Close();
    const int comNumber = ParseComDevicePath(devicePath);
    if (comNumber == 0) {
        Report("vellicor: cannot open " + Narrow(devicePath) + ": " +
               Narrow(SystemErrorText(ENOENT)));
        return ENOENT;
    }
    const auto entry = FindComPort(comNumber);
    if (!entry) {
        const std::string devicesDirectory = DevicesDirectoryFromEnvironment();
        Report("vellicor: cannot open COM" + std::to_string(comNumber) +
               ": no device has that number (devices directory " +
               (devicesDirectory.empty() ? std::string("unknown") : devicesDirectory) + ")");
        return ENOENT;
    }
    // Number and path are stored before the attempt, so that Reopen can try again even when this
    // opening fails.
    comNumber_ = comNumber;
    path_ = entry->devicePath;
    const int error = OpenDevice(path_);
    if (error != 0) {
        Report(DescribeOpenFailure(comNumber, ShownDevice(path_), error));
    }
    return error;
}

// Does not ask the COM map again: it opens the stored path, and a symbolic link there is followed
// anew. Without an earlier path the answer is ENOENT. A caller that retries can pass quiet to keep
// the failures off standard error.
int PosixCommDevice::Reopen(bool quiet) {
    Close();
    const int error = path_.empty() ? ENOENT : OpenDevice(path_);
    if (error != 0 && !quiet) {
        Report(DescribeOpenFailure(comNumber_, ShownDevice(path_), error));
    }
    return error;
}

// Asks for no events and waits 0 ms, so poll only gives the conditions it reports unasked:
// hang-up, error or bad descriptor. A closed device does not count as gone.
bool PosixCommDevice::HasGone() const {
    if (fd_ < 0) {
        return false;
    }
    pollfd p{fd_, 0, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Works on a local descriptor and fills the members only after the last step has succeeded; a
// failure on the way closes the descriptor and leaves fd_ at -1.
int PosixCommDevice::OpenDevice(const std::string& path) {
    // O_NOCTTY keeps the tty from becoming the process's controlling terminal. O_NONBLOCK keeps
    // open() from waiting for a carrier, and the read and write loops rely on it to return EAGAIN.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // Callers pass errno by value, so it has been read before close() can overwrite it.
    auto fail = [&](int error) {
        close(fd);
        return error;
    };
    // The lock first: a program that holds the port keeps its tty as it was.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere is reported as EBUSY, whose text fits a port in use better than
        // that of EWOULDBLOCK.
        return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    }
    int modemLines = 0;
    // A failure here is no error: the tty just has no modem lines, and no CTS helper will be
    // started for it.
    const bool hasModemLines = ioctl(fd, TIOCMGET, &modemLines) == 0;
    // flock only stops programs that also ask for the lock; TIOCEXCL makes the tty itself refuse
    // further ordinary opens.
    if (ioctl(fd, TIOCEXCL) != 0) {
        return fail(errno);
    }
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return fail(errno);
    }
    cfmakeraw(&settings);
    // CLOCAL ignores the carrier line, CREAD switches the receiver on. Flow control goes off in
    // hardware and software alike, so the bytes 0x11 and 0x13 pass as data and CTS does not hold
    // back output.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cflag &= ~CRTSCTS;
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With O_NONBLOCK, VMIN 1 makes an empty queue read EAGAIN and a hung-up line read 0.
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) {
        return fail(errno);
    }
    fd_ = fd;
    hasModemLines_ = hasModemLines;
    eventMask_ = 0;
    return 0;
}

void PosixCommDevice::Close() {
    // The helper holds a duplicate of this descriptor, and a flock lasts until the last duplicate
    // is closed. Ending the helper first lets close() below release the lock.
    ctsWatch_.reset();
    if (fd_ >= 0) {
        // The exclusive flag belongs to the tty, not to this open: others may open it again.
        ioctl(fd_, TIOCNXCL);
        close(fd_);
        fd_ = -1;
    }
    eventMask_ = 0;
}

int PosixCommDevice::SetTimeouts(const CommTimeouts& timeouts) {
    if (fd_ < 0) {
        return EBADF;
    }
    // Reads never wait (only bytes the driver reports waiting are read); the write totals
    // bound a write.
    timeouts_ = timeouts;
    return 0;
}

int PosixCommDevice::SetEventMask(DWORD mask) {
    if (fd_ < 0) {
        return EBADF;
    }
    // Stored before the helper is started, since StartCtsWatch looks for EV_CTS in it.
    eventMask_ = mask;
    if ((mask & EV_CTS) == 0) {
        ctsWatch_.reset();
    } else {
        StartCtsWatch();
    }
    return 0;
}

// Keeps a helper that is already there, so it may be called repeatedly.
void PosixCommDevice::StartCtsWatch() {
    if (!ctsWatch_ && hasModemLines_ && fd_ >= 0 && (eventMask_ & EV_CTS) != 0) {
        // Without a helper CTS changes go unreported; the bytes still flow.
        ctsWatch_ = CtsWatch::Start(fd_);
    }
}

// Leaves eventMask_ alone, so WakeLineWatch can tell that CTS is still wanted and start a new
// helper.
void PosixCommDevice::RestLineWatch() {
    ctsWatch_.reset();
}

void PosixCommDevice::WakeLineWatch() {
    StartCtsWatch();
}

int PosixCommDevice::GetState(DCB& dcb) {
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        return errno;
    }
    // Only the output speed is read; SetState sets both directions to the same one.
    dcb.baudRate = RateOf(cfgetospeed(&settings));
    switch (settings.c_cflag & CSIZE) {
        case CS5:
            dcb.byteSize = 5;
            break;
        case CS6:
            dcb.byteSize = 6;
            break;
        case CS7:
            dcb.byteSize = 7;
            break;
        default:
            dcb.byteSize = 8;
            break;
    }
    // PARENB switches parity on, and PARODD chooses odd. With CMSPAR the parity bit is constant
    // instead: PARODD then means mark, its absence space.
    if ((settings.c_cflag & PARENB) == 0) {
        dcb.parity = NOPARITY;
    } else if ((settings.c_cflag & CMSPAR) != 0) {
        dcb.parity = (settings.c_cflag & PARODD) != 0 ? MARKPARITY : SPACEPARITY;
    } else {
        dcb.parity = (settings.c_cflag & PARODD) != 0 ? ODDPARITY : EVENPARITY;
    }
    // termios has one flag for more than one stop bit; with 5 data bits it reads as 1.5, with 6 to
    // 8 as 2.
    dcb.stopBits = (settings.c_cflag & CSTOPB) == 0 ? ONESTOPBIT
                   : dcb.byteSize == 5              ? ONE5STOPBITS
                                                    : TWOSTOPBITS;
    return 0;
}

// Only parses the text; nothing reaches the tty until SetState.
int PosixCommDevice::BuildState(const std::u16string& settings, DCB& dcb) {
    return BuildCommDCB(settings, dcb);
}

// Changes a copy of the current settings, so the raw mode and the flow control chosen at opening
// survive.
int PosixCommDevice::SetState(const DCB& dcb) {
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        return errno;
    }
    speed_t speed = B0;
    // The checks come before any change, so a refused DCB leaves the tty as it was. They also
    // bound the index into kSizes: 5 picks entry 0, 8 picks entry 3.
    if (!SpeedOf(dcb.baudRate, speed) || dcb.byteSize < 5 || dcb.byteSize > 8 ||
        dcb.parity > SPACEPARITY || dcb.stopBits > TWOSTOPBITS ||
        (dcb.stopBits == ONE5STOPBITS && dcb.byteSize != 5)) {
        return EINVAL;
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    settings.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    settings.c_cflag |= kSizes[dcb.byteSize - 5];
    switch (dcb.parity) {
        case ODDPARITY:
            settings.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            settings.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            settings.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case SPACEPARITY:
            settings.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
    }
    if (dcb.stopBits != ONESTOPBIT) {
        settings.c_cflag |= CSTOPB;
    }
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0 ||
        tcsetattr(fd_, TCSANOW, &settings) != 0) {
        return errno;
    }
    return 0;
}

int PosixCommDevice::Purge(DWORD flags) {
    const bool input = (flags & PURGE_RXCLEAR) != 0;
    const bool output = (flags & PURGE_TXCLEAR) != 0;
    // With neither flag there is nothing to flush; the call then only tells whether the device is
    // open.
    if (!input && !output) {
        return fd_ >= 0 ? 0 : EBADF;
    }
    return tcflush(fd_, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH) == 0 ? 0 : errno;
}

// Returns the index of what ended the wait: 0 for shutdown, 1 for line activity with its event
// bits, 2 for a write request. A failure gives -1 with an errno, and kWaitDeviceMayBeBack says
// that the lost device's path exists again. When several are ready at once, shutdown goes first,
// then trouble on the line, then line activity, then writes.
CommWaitResult PosixCommDevice::WaitForEvents(CommEvent* const (&waitHandles)[3], bool watchLine) {
    // With watchLine false nothing of the device is touched: it may be reopened meanwhile.
    enum { kShutdown, kLineEvent, kDevice, kCts, kWrite, kSlots };
    // While the device is lost, once a second: has its path come back?
    constexpr int kLostDeviceCheckMs = 1000;
    for (;;) {
        pollfd fds[kSlots] = {};
        fds[kShutdown] = {FdOf(waitHandles[0]), POLLIN, 0};
        fds[kLineEvent] = {FdOf(waitHandles[1]), POLLIN, 0};
        nfds_t count = 2;
        if (watchLine) {
            // Hang-ups and errors are reported whatever is asked for.
            fds[kDevice] = {fd_, static_cast<short>((eventMask_ & EV_RXCHAR) != 0 ? POLLIN : 0), 0};
            // poll skips a negative descriptor and leaves its revents at 0, so the slot is
            // harmless without a helper.
            fds[kCts] = {ctsWatch_ ? ctsWatch_->EventFd() : -1, POLLIN, 0};
            fds[kWrite] = {FdOf(waitHandles[2]), POLLIN, 0};
            count = kSlots;
        }
        const int ready = poll(fds, count, watchLine ? -1 : kLostDeviceCheckMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {-1, 0, errno};
        }
        // Only a wait without the line gets here, as the other one has no time limit.
        if (ready == 0) {
            struct stat status {};
            if (!path_.empty() && stat(path_.c_str(), &status) == 0) {
                return {kWaitDeviceMayBeBack, 0, 0};
            }
            continue;
        }
        // The shutdown event is not reset, so a later wait returns at once too.
        if (fds[kShutdown].revents != 0) {
            return {0, 0, 0};
        }
        DWORD events = 0;
        if (watchLine) {
            const short device = fds[kDevice].revents;
            if ((device & POLLNVAL) != 0) {
                return {-1, 0, EBADF};
            }
            if ((device & (POLLHUP | POLLERR)) != 0) {
                // Bytes that came before the hang-up are still delivered.
                DWORD waiting = 0;
                // With 5 bytes queued at a hang-up the wait returns EV_RXCHAR. Once they have been
                // read, the next wait finds none and returns EIO.
                if ((eventMask_ & EV_RXCHAR) == 0 || QueueStatus(waiting) != 0 || waiting == 0) {
                    return {-1, 0, EIO};
                }
                events |= EV_RXCHAR;
            } else if ((device & POLLIN) != 0) {
                events |= EV_RXCHAR;
            }
            if (fds[kCts].revents != 0) {
                // Drained so that one change is not reported twice; several changes before this
                // point merge into one EV_CTS.
                Drain(fds[kCts].fd);
                events |= eventMask_ & EV_CTS;
            }
        }
        if (fds[kLineEvent].revents != 0) {
            // Reset here on the caller's behalf, and the device events found in the same turn go
            // along, so none is lost.
            waitHandles[1]->Reset();
            return {1, events, 0};
        }
        if (events != 0) {
            return {1, events, 0};
        }
        // Comes last so that received bytes are handled before new writes. Unlike the line event,
        // this one is left set.
        if (watchLine && fds[kWrite].revents != 0) {
            return {2, 0, 0};
        }
    }
}

// bytesWaiting is written only on success.
int PosixCommDevice::QueueStatus(DWORD& bytesWaiting) {
    int waiting = 0;
    if (ioctl(fd_, FIONREAD, &waiting) != 0) {
        return errno;
    }
    bytesWaiting = waiting > 0 ? static_cast<DWORD>(waiting) : 0;
    return 0;
}

CommIoResult PosixCommDevice::ReadByte(BYTE& byte) {
    for (;;) {
        const ssize_t n = read(fd_, &byte, 1);
        if (n == 1) {
            return {0, false, 1};
        }
        if (n == 0) {
            // End of file on a tty: its far end hung up or its device went.
            return {EIO, false, 0};
        }
        if (errno == EINTR) {
            continue;
        }
        // No error and 0 bytes tells the caller that the queue is empty.
        if (errno == EAGAIN) {
            return {0, false, 0};
        }
        return {errno, false, 0};
    }
}

CommIoResult PosixCommDevice::Read(BYTE* buffer, DWORD size) {
    // A read of 0 bytes returns 0, which the loop below would take for a hang-up.
    if (size == 0) {
        return {};
    }
    for (;;) {
        const ssize_t n = read(fd_, buffer, size);
        if (n > 0) {
            return {0, false, static_cast<DWORD>(n)};
        }
        if (n == 0) {
            return {EIO, false, 0};  // hung up, as for a single byte
        }
        if (errno == EINTR) {
            continue;
        }
        return {errno == EAGAIN ? 0 : errno, false, 0};
    }
}

CommIoResult PosixCommDevice::Write(const BYTE* data, DWORD length) {
    using Clock = std::chrono::steady_clock;
    // A multiplier of 2 and a constant of 100 allow 10 bytes 2 * 10 + 100 = 120 ms. A sum of 0
    // means no limit. The cast makes the product 64 bits wide, so a long write cannot wrap it.
    const std::uint64_t limitMs =
        static_cast<std::uint64_t>(timeouts_.writeTotalTimeoutMultiplier) * length +
        timeouts_.writeTotalTimeoutConstant;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    DWORD done = 0;
    bool pending = false;
    for (;;) {
        const CommIoResult taken = WriteAtOnce(data + done, length - done);
        done += taken.transferred;
        if (taken.error != 0) {
            return {taken.error, pending, done};
        }
        if (done >= length) {
            break;
        }
        // The driver's buffer is full: the write is pending until it drains.
        pending = true;
        int waitMs = -1;
        if (limitMs != 0) {
            // Measured against the one deadline in each turn, so a driver that takes the bytes in
            // small pieces does not stretch the limit.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                // As with a write time-out on the original platform: done, with fewer bytes.
                return {0, true, done};
            }
            waitMs = static_cast<int>(left.count());
        }
        pollfd p{fd_, POLLOUT, 0};
        // An interrupted poll leaves revents at the 0 it was set to, so the loop goes round and
        // tries the write again. A poll that timed out does the same and ends at the deadline
        // check.
        if (poll(&p, 1, waitMs) < 0 && errno != EINTR) {
            return {errno, true, done};
        }
        if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return {EIO, true, done};
        }
    }
    return {0, pending, done};
}

// Never waits. A short count without an error means the driver is full, and with an error
// transferred still counts the bytes taken before it.
CommIoResult PosixCommDevice::WriteAtOnce(const BYTE* data, DWORD length) {
    DWORD done = 0;
    while (done < length) {
        const ssize_t n = write(fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<DWORD>(n);
        } else if (n == 0 || errno == EAGAIN) {
            break;  // the driver's buffer is full: Write waits for the rest
        } else if (errno != EINTR) {
            return {errno, false, done};
        }
    }
    return {0, false, done};
}

// The backend

namespace {

class PosixCommBackend final : public CommBackend {
  public:
    std::unique_ptr<CommDevice> CreateDevice() override {
        return std::make_unique<PosixCommDevice>();
    }
    std::unique_ptr<CommEvent> CreateEvent() override { return std::make_unique<PosixCommEvent>(); }
};

}  // namespace

// The first call creates the backend; the language makes that safe when several threads come at
// once.
CommBackend& SystemCommBackend() {
    // Never destroyed: port threads may use it while the process exits.
    static auto* backend = new PosixCommBackend;
    return *backend;
}

}  // namespace serial
