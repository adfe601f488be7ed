/*
 * Opens a pseudo-terminal pair and sets it up as a raw serial line, holding both descriptors until
 * destruction. The steps depend on each other: the slave can be opened only after the master has
 * been granted and unlocked and its name read. Failures surface as exceptions that carry the errno
 * of the failing call.
 */
#include "sim/PseudoTerminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace vellicor::sim {
namespace {

// Reads errno when called, so a caller that cleans up first must save and restore it.
[[noreturn]] void Fail(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

PseudoTerminal::PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        Fail("posix_openpt");
    }
    std::array<char, 128> name{};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name.data(), name.size()) != 0) {
        const int error = errno;
        close(master_);
        errno = error;
        Fail("preparing the pseudo-terminal");
    }
    slavePath_ = name.data();

    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slave_ < 0 || tcgetattr(slave_, &tio) != 0) {
        const int error = errno;
        close(master_);
        errno = error;
        Fail("opening the pseudo-terminal's slave");
    }
    // Raw bytes both ways: no echo, no line editing, no CR/LF translation.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    tio.c_cflag |= CLOCAL | CREAD;
    const int flags = fcntl(master_, F_GETFL);
    if (tcsetattr(slave_, TCSANOW, &tio) != 0 || flags < 0 ||
        fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        // The destructor does not run when the constructor throws, so both descriptors are closed
        // here.
        const int error = errno;
        close(slave_);
        close(master_);
        errno = error;
        Fail("setting up the pseudo-terminal");
    }
}

PseudoTerminal::~PseudoTerminal() {
    close(slave_);
    close(master_);
}

}  // namespace vellicor::sim
