/*
 * Opens a pseudo-terminal, connects libmodbus to its terminal side and collects what libmodbus
 * writes from the master side. The constructor must succeed before any request or reply is made;
 * if a step fails it records a test failure and leaves the context null. Each request call lets
 * libmodbus send and time out, then ReadFrame picks up the bytes still waiting in the
 * pseudo-terminal. Replies take the same way back, without the wait for an answer.
 */
#include "tests/protocol/LibmodbusLine.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace {

// libmodbus's master gives up on the missing answer after this long.
constexpr std::uint32_t kResponseTimeoutUs = 20000;
// A frame is complete when the line stays silent this long after its last byte; a pseudo-
// terminal passes a write on at once, so this only has to cover scheduling.
constexpr int kFrameGapMs = 10;
constexpr int kFirstByteWaitMs = 1000;

}  // namespace

LibmodbusLine::LibmodbusLine() {
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The terminal side can be opened only after grantpt and unlockpt have succeeded.
    if (masterFd_ < 0 || grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal: errno " << errno;
        return;
    }
    const char* terminalPath = ptsname(masterFd_);
    terminalFd_ = open(terminalPath, O_RDWR | O_NOCTTY);
    if (terminalFd_ < 0) {
        ADD_FAILURE() << "cannot open " << terminalPath << ": errno " << errno;
        return;
    }
    // Modbus frames are binary. Without raw mode the terminal's output processing could change
    // them, for example by turning a 0x0A byte into 0x0D 0x0A.
    termios raw{};
    tcgetattr(terminalFd_, &raw);
    cfmakeraw(&raw);
    tcsetattr(terminalFd_, TCSANOW, &raw);

    context_ = modbus_new_rtu(terminalPath, 9600, 'N', 8, 1);
    if (context_ == nullptr || modbus_connect(context_) != 0) {
        ADD_FAILURE() << "libmodbus cannot open " << terminalPath << ": " << modbus_strerror(errno);
        // A context that could not connect is freed and set to null, so that IsOpen reports false
        // and the destructor does not free it again.
        if (context_ != nullptr) {
            modbus_free(context_);
            context_ = nullptr;
        }
        return;
    }
    modbus_set_response_timeout(context_, 0, kResponseTimeoutUs);
}

// The constructor may have stopped at any step, so each handle is tested on its own.
LibmodbusLine::~LibmodbusLine() {
    if (context_ != nullptr) {
        modbus_close(context_);
        modbus_free(context_);
    }
    if (terminalFd_ >= 0) {
        close(terminalFd_);
    }
    if (masterFd_ >= 0) {
        close(masterFd_);
    }
}

std::vector<std::uint8_t> LibmodbusLine::ReadInputRegistersRequest(int slave, int address,
                                                                   int count) {
    std::uint16_t values[MODBUS_MAX_READ_REGISTERS];
    modbus_set_slave(context_, slave);
    // The result is ignored: the call fails for want of an answer, but the request is on the line
    // by then.
    modbus_read_input_registers(context_, address, count, values);  // times out, as it should
    return ReadFrame();
}

std::vector<std::uint8_t> LibmodbusLine::ReadHoldingRegistersRequest(int slave, int address,
                                                                     int count) {
    std::uint16_t values[MODBUS_MAX_READ_REGISTERS];
    modbus_set_slave(context_, slave);
    modbus_read_registers(context_, address, count, values);
    return ReadFrame();
}

std::vector<std::uint8_t> LibmodbusLine::WriteRegisterRequest(int slave, int address, int value) {
    modbus_set_slave(context_, slave);
    modbus_write_register(context_, address, static_cast<std::uint16_t>(value));
    return ReadFrame();
}

std::vector<std::uint8_t> LibmodbusLine::Reply(const std::vector<std::uint8_t>& request,
                                               modbus_mapping_t* mapping) {
    // The request must be the complete frame, CRC included, as a slave would have received it.
    if (modbus_reply(context_, request.data(), static_cast<int>(request.size()), mapping) < 0) {
        ADD_FAILURE() << "libmodbus did not reply: " << modbus_strerror(errno);
        return {};
    }
    return ReadFrame();
}

std::vector<std::uint8_t> LibmodbusLine::ReadFrame() {
    std::vector<std::uint8_t> frame;
    pollfd waitFor{masterFd_, POLLIN, 0};
    int waitMs = kFirstByteWaitMs;
    while (poll(&waitFor, 1, waitMs) == 1 && (waitFor.revents & POLLIN)) {
        // Larger than the longest RTU frame of 256 bytes. A frame that arrives in pieces is still
        // put together by the loop.
        std::uint8_t chunk[300];
        const ssize_t got = read(masterFd_, chunk, sizeof chunk);
        if (got <= 0) {
            break;
        }
        frame.insert(frame.end(), chunk, chunk + got);
        // The long wait is only for the first byte; from here on a short silence ends the frame.
        waitMs = kFrameGapMs;
    }
    if (frame.empty()) {
        ADD_FAILURE() << "libmodbus put nothing on the line";
    }
    return frame;
}
