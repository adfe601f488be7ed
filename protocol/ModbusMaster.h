#pragma once
// CModbusMaster: the program's one Modbus master. It owns the frame codec, guards request
// building with the line state, remembers the slave of the last request and the reply the
// transaction engine collected, and knows the window to tell about line changes.

#include <cstdint>
#include <memory>

#include "protocol/ModbusRtuCodec.h"
#include "serial/PortTable.h"

class CWnd;

class CModbusMaster {
  public:
    CModbusMaster();

    // Forgets the reply and the last slave address.
    void Reset();

    // Builds a request into `frame` (at least 8 bytes) while the line is idle. 0 built,
    // 1 refused; a refusal leaves the frame, the length and the last slave address as they were.
    int PrepareRequest(std::uint8_t functionCode, std::uint8_t slaveAddress, std::uint8_t* frame,
                       std::uint16_t* length);

    // The bytes of the reply to check next; they stay owned by the caller.
    void SetReply(const std::uint8_t* data, std::uint16_t length);

    // Runs the codec's check on the reply given to SetReply; returns the codec's result code.
    int CheckReply(std::uint8_t* address, std::uint8_t* functionCode, std::uint16_t* payloadLength);

    std::unique_ptr<ModbusRtuCodec> codec;
    const std::uint8_t* replyData = nullptr;
    std::uint16_t replyLength = 0;
    std::uint8_t lastSlaveAddress = 0;  // 0 after the address search, which goes to address 0
    // The serial layer's port records, and its operations on them under the master's names.
    KVRPortTable portTable;
    int AppendPortRecord(std::uint8_t portNumber) { return portTable.AppendPortRecord(portNumber); }
    KVRSERIAL_PORT_INFO& PortRecordAt(int index) { return portTable.PortRecordAt(index); }
    int StartPort(std::uint8_t portNumber, std::int32_t wasOpen) {
        return portTable.StartPort(ownerWindow, portNumber, wasOpen);
    }
    int StopPort(std::uint8_t portNumber) { return portTable.StopPort(portNumber); }

    CWnd* ownerWindow = nullptr;  // the main window; receives WM_MODBUS_STEP
};
