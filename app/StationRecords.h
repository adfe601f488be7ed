#pragma once
// The records the application keeps per COM port and per exchange with a transmitter.

#include <array>
#include <cstdint>
#include <string>

#include "protocol/ModbusRtuCodec.h"

// Slots per port: one per usable slave address, not 256.
constexpr int kStationSlots = 243;

// One slot of a port's station table: one transmitter on the bus.
struct KVRStationInfo {
    std::uint8_t address = 0;  // slave address held here; 0 = free slot
    std::u16string reserved1 = u"-";
    std::u16string reserved2 = u"-";
    RtuRegisterBlock registers{};  // values of the last accepted read; count 0 = none yet
    std::int32_t pollEnabled = 0;  // 1 while the periodic reading polls this address
    float reservedFloats[5] = {0, 0, 0, 0, 0};
    std::int16_t reservedShort1 = 0;
    float reservedFloat6 = 0;
    std::int16_t reservedShort2 = 0;
};

// One station table per COM port; entry i of the application's tables and record i of the
// master's port table describe the same port.
struct KVRSysConnectionInfo {
    std::uint8_t portNumber = 0;  // n of COMn, 1 to 255
    std::array<KVRStationInfo, kStationSlots> stations{};
    std::int32_t portOpen = 0;  // 1 while the operator has the port open
};

// One request/reply exchange of the current polling cycle.
struct KVR_COMMHistorywithSerialPort {
    std::uint8_t portNumber = 0;
    std::uint8_t unitId = 0;
    std::u16string txText;
    std::u16string rxText;
    std::int32_t status = 0;  // 0 no response, 1 reply rejected, 2 reply accepted
};

// Log location: the directory text as the system names it, and the file's base name.
inline const std::u16string LogDirectory = u"RevData\\";
inline const std::u16string LogFileBase = u"No.1";
