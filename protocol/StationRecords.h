#pragma once
// The records kept per COM port and per exchange with a transmitter. The application owns the
// station tables; the transmitter requests work on them.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "protocol/LazySlotArray.h"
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
    std::uint8_t portNumber = 0;                            // n of COMn, 1 to 255
    LazySlotArray<KVRStationInfo, kStationSlots> stations;  // allocated on first write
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

// Station tables with checked element access: an index outside raises std::invalid_argument.
class StationTableArray {
  public:
    KVRSysConnectionInfo& operator[](std::size_t index) { return tables_[Checked(index)]; }
    const KVRSysConnectionInfo& operator[](std::size_t index) const {
        return tables_[Checked(index)];
    }
    std::size_t size() const { return tables_.size(); }
    bool empty() const { return tables_.empty(); }
    void clear() { tables_.clear(); }
    KVRSysConnectionInfo& emplace_back() { return tables_.emplace_back(); }
    auto begin() { return tables_.begin(); }
    auto end() { return tables_.end(); }
    auto begin() const { return tables_.begin(); }
    auto end() const { return tables_.end(); }

  private:
    std::size_t Checked(std::size_t index) const {
        if (index >= tables_.size()) {
            throw std::invalid_argument("station table index out of range");
        }
        return index;
    }
    std::vector<KVRSysConnectionInfo> tables_;
};
