#pragma once
// The CTS helper of a tty with modem lines: a thread blocked in TIOCMIWAIT on its own
// descriptor (a dup of the port's), which raises an eventfd at every change of CTS. The port's
// wait polls that eventfd. Destroying the watch ends the thread at once, even while it is
// blocked in the driver (a signal breaks the wait), and closes both descriptors: a closed port
// keeps no helper.

#include <functional>
#include <memory>

namespace serial {

class CtsWatch {
  public:
    // Blocks until the line changes (0) or fails (-1 with errno; EINTR when a signal came).
    using LineWait = std::function<int(int fd)>;

    // Watches the device behind deviceFd; null when no descriptor, eventfd or thread could be
    // had. `wait` is the driver's TIOCMIWAIT unless a test gives another.
    static std::unique_ptr<CtsWatch> Start(int deviceFd, LineWait wait = {});

    ~CtsWatch();
    CtsWatch(const CtsWatch&) = delete;
    CtsWatch& operator=(const CtsWatch&) = delete;

    // Readable after a change; drained by the port's wait.
    int EventFd() const;
    // False once the helper has ended by itself (the driver refused the wait, the device went).
    bool Running() const;

  private:
    struct State;
    explicit CtsWatch(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace serial
