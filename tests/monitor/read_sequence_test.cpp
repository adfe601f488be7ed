// The read sequencer's cursor over the station tables, apart from any window: which slot is
// polled next, and where the cursor stands once the tables are done.

#include <gtest/gtest.h>

#include <vector>

#include "monitor/ReadSequence.h"

namespace {

struct Slot {
    std::uint8_t address;
    std::int32_t poll;
};

struct Table {
    std::int32_t open;
    std::vector<Slot> slots;
};

StationTableArray MakeTables(const std::vector<Table>& tables) {
    StationTableArray result;
    for (const Table& t : tables) {
        KVRSysConnectionInfo& table = result.emplace_back();
        table.portOpen = t.open;
        for (std::size_t i = 0; i < t.slots.size(); ++i) {
            table.stations[i].address = t.slots[i].address;
            table.stations[i].pollEnabled = t.slots[i].poll;
        }
    }
    return result;
}

// The addresses the cursor visits, in order, from the start of a cycle.
std::vector<int> VisitedAddresses(StationTableArray& tables) {
    std::vector<int> visited;
    std::int32_t table = 0;
    std::uint8_t slot = 0;
    while (const KVRStationInfo* next = NextPolledSlot(tables, table, slot)) {
        visited.push_back(next->address);
        ++slot;  // the sequencer moves past a slot once it has asked it
    }
    EXPECT_EQ(table, static_cast<std::int32_t>(tables.size()));
    EXPECT_EQ(slot, 0);
    return visited;
}

TEST(ReadSequence, VisitsSelectedSlotsOfOpenTablesInOrder) {
    struct Case {
        const char* name;
        std::vector<Table> tables;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"no tables", {}, {}},
        {"one selected slot", {{1, {{7, 1}}}}, {7}},
        {"an unselected slot is passed over", {{1, {{7, 0}, {8, 1}}}}, {8}},
        {"a closed table is passed over", {{0, {{7, 1}}}, {1, {{9, 1}}}}, {9}},
        {"a free slot ends its table", {{1, {{7, 1}, {0, 0}, {8, 1}}}}, {7}},
        {"two open tables", {{1, {{1, 1}, {2, 1}}}, {1, {{3, 1}}}}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationTableArray tables = MakeTables(c.tables);
        EXPECT_EQ(VisitedAddresses(tables), c.expected);
    }
}

TEST(ReadSequence, AReplyGoesIntoTheNewestRecordOnlyWhenItsRequestWasRecorded) {
    std::vector<KVR_COMMHistorywithSerialPort> history(2);
    history[0].portNumber = 5;
    history[0].unitId = 1;
    history[1].portNumber = 5;
    history[1].unitId = 2;
    const std::uint8_t reply[] = {0x02, 0x04, 0x0A};

    EXPECT_FALSE(RecordReply(history, 6, 1, true, reply, sizeof reply));
    EXPECT_EQ(history[1].status, 0);
    EXPECT_TRUE(history[1].rxText.empty());

    EXPECT_TRUE(RecordReply(history, 5, 2, false, reply, sizeof reply));
    EXPECT_EQ(history[1].status, 1);
    EXPECT_EQ(history[1].rxText, u"02 04 0A ");
    EXPECT_EQ(history[0].status, 0);
}

}  // namespace
