/*
 * Turns the monitor's questions to a transmitter into Modbus frames and files the accepted answers
 * in the station tables. A builder leaves its register parameters in the master's codec and then
 * asks the master for the frame, so both steps belong together. SendRequest queues that frame on
 * an open port, ParseTransmitterReply judges the answer against the slave asked last, and
 * RecordStationAddress fills the slots in which later values are kept.
 */
#include "protocol/TransmitterRequests.h"

#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "protocol/ProtocolContext.h"
#include "serial/PortTable.h"

namespace {

// The four input registers REG_PRESSURE to REG_P20 come in one read.
constexpr std::uint16_t kValueRegisterCount = 4;

CModbusMaster* Master() {
    return CurrentMaster();
}

}  // namespace

int BuildReadValuesRequest(std::uint8_t slaveAddress, std::uint8_t* frame, std::uint16_t* length) {
    CModbusMaster* master = Master();
    if (frame == nullptr || length == nullptr || master == nullptr) {
        return 1;
    }
    // PrepareRequest is given no register numbers, so they must be in the codec before the call.
    if (master->codec) {
        master->codec->params.address = REG_PRESSURE;
        master->codec->params.count = kValueRegisterCount;
    }
    return master->PrepareRequest(FC_READ_INPUT_REGISTERS, slaveAddress, frame, length);
}

int BuildWriteAddressRequest(std::uint8_t currentAddress, std::uint8_t newAddress,
                             std::uint8_t* frame, std::uint16_t* length) {
    CModbusMaster* master = Master();
    if (frame == nullptr || length == nullptr || master == nullptr) {
        return 1;
    }
    if (master->codec) {
        master->codec->params.address = REG_SLAVE_ADDRESS;
        master->codec->params.value = newAddress;
    }
    return master->PrepareRequest(FC_WRITE_SINGLE_REGISTER, currentAddress, frame, length);
}

int BuildSearchRequest(std::uint8_t* frame, std::uint16_t* length) {
    CModbusMaster* master = Master();
    if (frame == nullptr || length == nullptr || master == nullptr) {
        return 1;
    }
    // The count is left alone because only function 4 takes it from the parameters.
    if (master->codec) {
        master->codec->params.address = REG_SLAVE_ADDRESS;
    }
    // Address 0 reaches whatever transmitter is on the line; its reply names its address.
    return master->PrepareRequest(FC_READ_HOLDING_REGISTERS, 0, frame, length);
}

int SendRequest(std::int32_t tableIndex, const std::uint8_t* frame, std::uint16_t length) {
    ProtocolContext* context = CurrentProtocolContext();
    if (frame == nullptr || context == nullptr || context->Master() == nullptr) {
        return 2;
    }
    // Refused before the table lookup, so length 0 returns 1 even with an index that would raise.
    if (length == 0) {
        return 1;
    }
    // A negative index becomes a huge one and is refused by the checked access.
    const KVRSysConnectionInfo& table =
        context->StationTables()[static_cast<std::size_t>(tableIndex)];
    if (table.portOpen == 0) {
        return 1;
    }
    CModbusMaster& master = *context->Master();
    // The port table has its own size, which the station table check does not cover. The index
    // cannot be negative here, since the lookup above would have thrown.
    if (static_cast<std::size_t>(tableIndex) >= master.portTable.size()) {
        return 1;
    }
    master.PortRecordAt(tableIndex).port.QueueWrite(frame, length);
    SetLineState(LINE_REQUEST_SENT);
    return 0;
}

int ParseTransmitterReply(std::uint8_t tableIndex, std::uint8_t slotIndex) {
    ProtocolContext* context = CurrentProtocolContext();
    CModbusMaster* master = CurrentMaster();
    if (master == nullptr || !master->codec) {
        return 1;
    }
    std::uint8_t address = 0;
    std::uint8_t functionCode = 0;
    std::uint16_t payloadLength = 0;
    const int result = master->CheckReply(&address, &functionCode, &payloadLength);
    // After the search (sent to address 0) any transmitter may answer.
    const bool fromAskedSlave = address == master->lastSlaveAddress;
    // With 0 asked, a function 3 reply from address 5 fails the comparison above but passes here.
    const bool searchReply =
        master->lastSlaveAddress == 0 && functionCode == FC_READ_HOLDING_REGISTERS;
    if (result != RTU_OK || !(fromAskedSlave || searchReply)) {
        return 1;
    }
    // Replies to the search and to an address change bring no measurements, so they are accepted
    // without touching a slot.
    if (functionCode == FC_READ_HOLDING_REGISTERS || functionCode == FC_WRITE_SINGLE_REGISTER) {
        return 0;
    }
    // Values are kept only in the slot the read was asked for, and only if it holds the sender.
    StationTableArray& tables = context->StationTables();
    if (tableIndex < tables.size() && slotIndex < kStationSlots) {
        KVRStationInfo& slot = tables[tableIndex].stations[slotIndex];
        // If the slot holds 7 and 5 answers, the reply still counts as accepted but its values are
        // dropped.
        if (slot.address == address) {
            master->codec->CopyRegisters(slot.registers.words, &slot.registers.count);
        }
    }
    return 0;
}

void RecordStationAddress(std::uint8_t tableIndex, std::uint8_t slaveAddress) {
    ProtocolContext* context = CurrentProtocolContext();
    if (context == nullptr || tableIndex >= context->StationTables().size() ||
        context->Master() == nullptr) {
        return;
    }
    // 0 marks a free slot, so it can't be recorded as a station.
    if (slaveAddress == 0) {
        return;
    }
    KVRSERIAL_PORT_INFO& record = context->Master()->PortRecordAt(tableIndex);
    KVRSysConnectionInfo& table = context->StationTables()[tableIndex];
    bool newlyRecorded = false;
    // With slots 3, 7, 0, recording 7 turns on polling in slot 1, while recording 9 takes slot 2.
    // A full table without the address stays as it is.
    for (KVRStationInfo& slot : table.stations) {
        if (slot.address == slaveAddress) {
            slot.pollEnabled = 1;
            break;
        }
        if (slot.address == 0) {
            slot.address = slaveAddress;
            slot.pollEnabled = 1;
            newlyRecorded = true;
            break;
        }
    }
    if (newlyRecorded) {
        // Slots fill from the front, so entry 0 mirrors slot 0 once anything is recorded.
        record.hasStations = 1;
        record.addresses[0] = table.stations[0].address;
    }
}
