#pragma once
// The decisions of the periodic reading, apart from the window: where the polling cursor goes
// next, and how a reply is entered into the cycle's record.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/StationRecords.h"

// Moves the cursor (table, slot) to the next slot to poll: past tables that are closed or have
// no further address, and past slots not selected for polling. The slot, or null once the
// cursor has left the last table.
const KVRStationInfo* NextPolledSlot(StationTableArray& tables, std::int32_t& tableIndex,
                                     std::uint8_t& slotIndex);

// Enters a reply into the record of the request it answers, the newest one, provided the cycle
// recorded a request to that port and slave: status 2 accepted or 1 rejected, and the reply's
// hexadecimal text. False when there was no such request.
bool RecordReply(std::vector<KVR_COMMHistorywithSerialPort>& history, std::int32_t requestPort,
                 std::int32_t requestSlave, bool accepted, const std::uint8_t* reply,
                 std::size_t length);
