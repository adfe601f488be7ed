#pragma once
// A pseudo-terminal driven by libmodbus, an independent Modbus implementation, as a real serial
// line: libmodbus opens the terminal side, and whatever it puts on the line is read back from
// the other side. Gives request and reply frames as another master or slave sends them.

#include <modbus.h>

#include <cstdint>
#include <vector>

class LibmodbusLine {
  public:
    LibmodbusLine();
    ~LibmodbusLine();
    LibmodbusLine(const LibmodbusLine&) = delete;
    LibmodbusLine& operator=(const LibmodbusLine&) = delete;

    bool IsOpen() const { return context_ != nullptr; }

    // Requests as libmodbus's master sends them; it waits 20 ms for an answer that never comes.
    std::vector<std::uint8_t> ReadInputRegistersRequest(int slave, int address, int count);
    std::vector<std::uint8_t> ReadHoldingRegistersRequest(int slave, int address, int count);
    std::vector<std::uint8_t> WriteRegisterRequest(int slave, int address, int value);

    // libmodbus's slave answer to `request` from the registers in `mapping`.
    std::vector<std::uint8_t> Reply(const std::vector<std::uint8_t>& request,
                                    modbus_mapping_t* mapping);

  private:
    std::vector<std::uint8_t> ReadFrame();

    int masterFd_ = -1;
    int terminalFd_ = -1;  // held open so that the master side never sees a hang-up
    modbus_t* context_ = nullptr;
};
