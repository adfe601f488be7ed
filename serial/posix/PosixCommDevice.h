#pragma once
// The communications interface on a POSIX tty: the COM map names the device, termios in raw
// mode carries the line settings, poll() waits on the device and on eventfd events, and a
// helper thread blocked in TIOCMIWAIT reports CTS changes where the driver has modem lines
// (pseudo-terminals have none). While its device is lost the wait looks once a second whether
// the device's path resolves again.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "serial/CommDevice.h"
#include "serial/posix/CtsWatch.h"

namespace serial {

class PosixCommEvent final : public CommEvent {
  public:
    PosixCommEvent();  // throws std::system_error when no eventfd can be had
    ~PosixCommEvent() override;
    PosixCommEvent(const PosixCommEvent&) = delete;
    PosixCommEvent& operator=(const PosixCommEvent&) = delete;

    void Set() override;
    void Reset() override;
    // Asked for every byte handed over: a flag kept with the descriptor, not a system call.
    bool IsSet() const override { return set_.load(std::memory_order_acquire); }
    int Fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::mutex mutex_;  // the flag and the descriptor's counter change together
    std::atomic<bool> set_{false};
};

class PosixCommDevice final : public CommDevice {
  public:
    PosixCommDevice() = default;
    ~PosixCommDevice() override;
    PosixCommDevice(const PosixCommDevice&) = delete;
    PosixCommDevice& operator=(const PosixCommDevice&) = delete;

    int Open(const std::u16string& devicePath) override;
    int Reopen(bool quiet) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    bool HasGone() const override;
    int SetTimeouts(const CommTimeouts& timeouts) override;
    int SetEventMask(DWORD mask) override;
    int GetState(DCB& dcb) override;
    int BuildState(const std::u16string& settings, DCB& dcb) override;
    int SetState(const DCB& dcb) override;
    int Purge(DWORD flags) override;
    CommWaitResult WaitForEvents(CommEvent* const (&waitHandles)[3], bool watchLine) override;
    int QueueStatus(DWORD& bytesWaiting) override;
    CommIoResult ReadByte(BYTE& byte) override;
    CommIoResult Read(BYTE* buffer, DWORD size) override;
    CommIoResult Write(const BYTE* data, DWORD length) override;
    bool WritesAtOnce() const override { return true; }
    CommIoResult WriteAtOnce(const BYTE* data, DWORD length) override;
    void RestLineWatch() override;
    void WakeLineWatch() override;

  private:
    int OpenDevice(const std::string& path);
    void StartCtsWatch();

    int fd_ = -1;
    // What the COM map gave the last Open: opened again, resolved afresh, after a loss.
    int comNumber_ = 0;
    std::string path_;
    bool hasModemLines_ = false;
    DWORD eventMask_ = 0;
    CommTimeouts timeouts_;
    std::unique_ptr<CtsWatch> ctsWatch_;  // with modem lines and EV_CTS, while not resting
};

// The line the program writes to standard error when a port cannot be opened.
std::string DescribeOpenFailure(int comNumber, const std::string& device, int error);

}  // namespace serial
