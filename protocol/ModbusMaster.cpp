/*
 * Puts the line-state check in front of the codec's request building and passes the collected
 * reply to the codec, which judges it against the function code it kept from the request.
 */
#include "protocol/ModbusMaster.h"

#include "protocol/LineState.h"

CModbusMaster::CModbusMaster() : codec(std::make_unique<ModbusRtuCodec>()) {
    Reset();
}

// LineState and the codec stay untouched, so a reset in mid-request does not let the next one
// through.
void CModbusMaster::Reset() {
    replyData = nullptr;
    replyLength = 0;
    lastSlaveAddress = 0;
    portTable.clear();
}

int CModbusMaster::PrepareRequest(std::uint8_t functionCode, std::uint8_t slaveAddress,
                                  std::uint8_t* frame, std::uint16_t* length) {
    // One request in flight at a time: nothing is built until the last one has been settled.
    if (LineState != LINE_IDLE || !codec) {
        return 1;
    }
    if (codec->BuildRequest(functionCode, slaveAddress, frame, length) != RTU_OK) {
        return 1;
    }
    lastSlaveAddress = slaveAddress;
    return 0;
}

void CModbusMaster::SetReply(const std::uint8_t* data, std::uint16_t length) {
    // Only the pointer is kept: the buffer must outlive CheckReply.
    replyData = data;
    replyLength = length;
}

int CModbusMaster::CheckReply(std::uint8_t* address, std::uint8_t* functionCode,
                              std::uint16_t* payloadLength) {
    if (!codec) {
        return RTU_E_NO_FRAME;
    }
    // After Reset this is null, which the codec answers with RTU_E_NO_FRAME.
    codec->frameView.data = replyData;
    codec->frameView.length = replyLength;
    return codec->CheckReply(address, functionCode, payloadLength);
}
