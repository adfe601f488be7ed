#pragma once
// The vocabulary of the one device on the line: the gas density transmitter's register map and
// the requests the monitor sends it. All of it runs on the window thread and works on the
// installed protocol context (its station tables and its master).

#include <cstdint>

// Input registers, read together with function 4.
constexpr std::uint16_t REG_PRESSURE = 0;
constexpr std::uint16_t REG_TEMPERATURE = 1;
constexpr std::uint16_t REG_DENSITY = 2;
constexpr std::uint16_t REG_P20 = 3;
// Holding register with the transmitter's slave address (function 3 to search, 6 to change).
constexpr std::uint16_t REG_SLAVE_ADDRESS = 0x6600;

// Modbus slave addresses a transmitter can take; 0 is the broadcast address.
constexpr int SLAVE_ADDRESS_MIN = 1;
constexpr int SLAVE_ADDRESS_MAX = 247;
constexpr bool IsSlaveAddress(int address) {
    return address >= SLAVE_ADDRESS_MIN && address <= SLAVE_ADDRESS_MAX;
}

// 0 built, 1 refused. frame must hold at least 8 bytes.
int BuildReadValuesRequest(std::uint8_t slaveAddress, std::uint8_t* frame, std::uint16_t* length);
int BuildWriteAddressRequest(std::uint8_t currentAddress, std::uint8_t newAddress,
                             std::uint8_t* frame, std::uint16_t* length);
int BuildSearchRequest(std::uint8_t* frame, std::uint16_t* length);

// Runs build (one of the builders above, bound to its arguments) up to three times, clearing the
// frame's first byte and the length before each attempt. True once an attempt built the frame.
template <class Build>
bool BuildWithRetries(std::uint8_t* frame, std::uint16_t* length, Build&& build) {
    constexpr int kAttempts = 3;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        frame[0] = 0;
        *length = 0;
        if (build(frame, length) == 0) {
            return true;
        }
    }
    return false;
}

// 0 sent, 1 not sent, 2 no frame or no master. An index outside the station tables raises
// std::invalid_argument.
int SendRequest(std::int32_t tableIndex, const std::uint8_t* frame, std::uint16_t length);

// 0 accepted, 1 rejected; stores the values of an accepted read in the slot it was asked for.
int ParseTransmitterReply(std::uint8_t tableIndex, std::uint8_t slotIndex);

// Marks an address of a port for polling, taking the first free slot for a new address.
void RecordStationAddress(std::uint8_t tableIndex, std::uint8_t slaveAddress);
