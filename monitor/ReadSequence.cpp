/*
 * Steps a polling cursor held by the caller and enters replies into the cycle's history. The
 * cursor rests on the slot returned, so the caller must advance slotIndex before asking again.
 */
#include "monitor/ReadSequence.h"

#include "monitor/LogText.h"

const KVRStationInfo* NextPolledSlot(StationTableArray& tables, std::int32_t& tableIndex,
                                     std::uint8_t& slotIndex) {
    const auto tableCount = static_cast<std::uint8_t>(tables.size());
    while (tableIndex < tableCount) {
        const KVRSysConnectionInfo& table = tables[static_cast<std::size_t>(tableIndex)];
        // Slots fill from the front, so the first free one ends the table.
        const bool tableDone = table.portOpen != 1 || slotIndex >= kStationSlots ||
                               table.stations[slotIndex].address == 0;
        if (tableDone) {
            ++tableIndex;
            slotIndex = 0;
            continue;
        }
        const KVRStationInfo& slot = table.stations[slotIndex];
        // With addresses 5, 7, 0 and only 7 selected, a cursor at slot 0 moves to slot 1 and stops
        // there.
        if (slot.pollEnabled == 0) {
            ++slotIndex;
            continue;
        }
        return &slot;
    }
    // tableIndex stays past the last table, so further calls return null until the caller resets
    // it.
    return nullptr;
}

bool RecordReply(std::vector<KVR_COMMHistorywithSerialPort>& history, std::int32_t requestPort,
                 std::int32_t requestSlave, bool accepted, const std::uint8_t* reply,
                 std::size_t length) {
    bool requestRecorded = false;
    for (const KVR_COMMHistorywithSerialPort& record : history) {
        requestRecorded =
            requestRecorded || (record.portNumber == requestPort && record.unitId == requestSlave);
    }
    if (!requestRecorded) {
        return false;
    }
    // The match above also proves the history is not empty, which back() requires.
    KVR_COMMHistorywithSerialPort& newest = history.back();
    newest.status = accepted ? 2 : 1;
    newest.rxText = FormatFrameHex(reply, length);
    return true;
}
