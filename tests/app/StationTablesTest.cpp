// The station tables: which enumerated names become tables, in which order, with their port
// records, and opening and closing the port behind a table on a real pseudo-terminal.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <climits>
#include <stdexcept>
#include <vector>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "platform/TextFunctions.h"
#include "platform/Wnd.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "protocol/TransmitterRequests.h"
#include "serial/SerialPortEnumeration.h"
#include "serial/testing/BoxRecorder.h"
#include "tests/app/ComLine.h"
#include "tests/app/FakeEnumeration.h"

namespace {

using namespace std::chrono_literals;

// 256 stands for text that does not begin with an upper-case COM, so com3 and an empty string both
// give it. Zero, negative numbers and 300 are returned as read: keeping the result within 1 to 255
// is left to BuildStationTables.
TEST(ParseComPortNumber, ReadsTheNumberAfterComAsWtoiDoes) {
    struct Case {
        std::u16string text;
        int number;
    };
    // Reading stops at the first character that is not a digit, after an optional blank or sign:
    // COM5x gives 5, COM 7 gives 7. 4294967298 is 2^32 + 2 and would wrap to 2 in 32 bits, so
    // INT_MAX is expected to keep it from passing as COM2.
    const Case cases[] = {
        {u"COM1", 1},
        {u"COM10", 10},
        {u"COM255", 255},
        {u"COM", 0},
        {u"COM0", 0},
        {u"COM5x", 5},
        {u"COM 7", 7},
        {u"COM-3", -3},
        {u"COM300", 300},
        {u"COM4294967298", INT_MAX},
        {u"com3", 256},
        {u"CNCA0", 256},
        {u"Communications Port (COM1)", 256},
        {u"CO", 256},
        {u"", 256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseComPortNumber(c.text), c.number) << Utf16ToUtf8(c.text);
    }
}

class StationTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // LineState is global, so a request left unanswered by an earlier test would otherwise
        // carry over into this one.
        LineState = LINE_IDLE;
        app.master = master;
        master->ownerWindow = &owner;
    }
    void TearDown() override {
        // The owner window is a member and dies with the fixture, while a kept master lives on, so
        // the pointer is cleared before either branch.
        master->ownerWindow = nullptr;
        // Once a port has opened, its record holds a thread object that works with the master's
        // data, so the master is kept instead of deleted.
        if (portsStarted) {
            app_testing::KeepForTheProcess(master);
        } else {
            delete master;
        }
    }

    std::vector<int> TableNumbers() const {
        std::vector<int> numbers;
        for (const KVRSysConnectionInfo& table : app.stationTables) {
            numbers.push_back(table.portNumber);
        }
        return numbers;
    }
    // Read together with TableNumbers: position n in both lists must be the same port, because one
    // index is used for the table and for its record.
    std::vector<int> RecordNumbers() const {
        std::vector<int> numbers;
        for (const KVRSERIAL_PORT_INFO& record : master->portTable) {
            numbers.push_back(record.portNumber);
        }
        return numbers;
    }

    CVellicorApp app;
    // Declared after app because it takes its address. Free functions such as SendRequest get no
    // app argument and depend on this registration.
    vellicor::ProgramContext context{{.protocol = &app}};
    // Owned by the fixture, not through app.master: tests set that pointer to null, and TearDown
    // still has to reach the object.
    CModbusMaster* master = new CModbusMaster;
    CWnd owner;
    bool portsStarted = false;
};

// The order is the enumeration's own and is not sorted by number, hence COM10 stands before COM2.
TEST_F(StationTablesTest, OneTableAndRecordPerPortInEnumerationOrder) {
    app_testing::FakeEnumeration ports({u"COM1", u"COM10", u"COM2"});
    app.BuildStationTables();

    EXPECT_EQ(TableNumbers(), (std::vector<int>{1, 10, 2}));
    EXPECT_EQ(RecordNumbers(), (std::vector<int>{1, 10, 2}));
    for (const KVRSysConnectionInfo& table : app.stationTables) {
        EXPECT_EQ(table.portOpen, 0);
        ASSERT_EQ(table.stations.size(), 243u);
        for (const KVRStationInfo& slot : table.stations) {
            EXPECT_EQ(slot.address, 0);
            EXPECT_EQ(slot.reserved1, u"-");
            EXPECT_EQ(slot.reserved2, u"-");
            EXPECT_EQ(slot.registers.count, 0);
            for (std::uint16_t word : slot.registers.words) {
                ASSERT_EQ(word, 0);
            }
            EXPECT_EQ(slot.pollEnabled, 0);
            for (float f : slot.reservedFloats) {
                EXPECT_EQ(f, 0.0f);
            }
            EXPECT_EQ(slot.reservedShort1, 0);
            EXPECT_EQ(slot.reservedFloat6, 0.0f);
            EXPECT_EQ(slot.reservedShort2, 0);
        }
    }
    // Building the tables opens nothing: handle and thread stay null until OpenPortByIndex.
    for (const KVRSERIAL_PORT_INFO& record : master->portTable) {
        EXPECT_EQ(record.hasStations, 0);
        EXPECT_EQ(record.port.portHandle, nullptr);
        EXPECT_EQ(record.port.thread, nullptr);
    }
}

// COM and COM0 give 0, com4, CNCA0 and the long name give 256, and COM300 and COM256 are above
// 255, so all are dropped. COM5x comes first with number 5, which makes the later COM5 a
// duplicate, as the second COM3 is. That leaves 3, 5, 255.
TEST_F(StationTablesTest, NamesThatAreNoUsablePortAreSkippedAndTheFirstOfANumberWins) {
    app_testing::FakeEnumeration ports({u"COM", u"COM0", u"COM3", u"com4", u"CNCA0",
                                        u"Communications Port (COM1)", u"COM300", u"COM5x", u"COM3",
                                        u"COM256", u"COM255", u"COM5"});
    app.BuildStationTables();
    EXPECT_EQ(TableNumbers(), (std::vector<int>{3, 5, 255}));
    EXPECT_EQ(RecordNumbers(), (std::vector<int>{3, 5, 255}));
}

// The repeated COM3 still gives one table, so duplicates have to be found among the tables
// themselves, not among the master's records.
TEST_F(StationTablesTest, WithoutMasterTablesAreBuiltWithoutRecords) {
    app_testing::FakeEnumeration ports({u"COM3", u"COM3", u"COM7"});
    app.master = nullptr;
    app.BuildStationTables();
    EXPECT_EQ(TableNumbers(), (std::vector<int>{3, 7}));
    EXPECT_TRUE(master->portTable.empty());
    EXPECT_EQ(app.OpenPortByIndex(0), 1);
    EXPECT_EQ(app.ClosePortByIndex(0), 1);
    EXPECT_EQ(app.stationTables[0].portOpen, 0);
}

TEST_F(StationTablesTest, EmptyOrFailedEnumerationGivesNoTables) {
    serial::testing::BoxRecorder boxes;
    {
        app_testing::FakeEnumeration none({});
        app.BuildStationTables();
        EXPECT_TRUE(app.stationTables.empty());
    }
    app_testing::FakeEnumeration failing({u"COM1"});
    failing.FailVersion(5);
    // Caught by hand because the message is checked too: it must carry the error number 5 set
    // above.
    try {
        app.BuildStationTables();
        ADD_FAILURE() << "no error raised";
    } catch (const SerialEnumerationError& error) {
        EXPECT_EQ(error.Message(), u"Could not get OS version. (err=5)");
    }
    EXPECT_TRUE(app.stationTables.empty());
    EXPECT_TRUE(master->portTable.empty());
}

TEST_F(StationTablesTest, ElementAccessIsChecked) {
    app.stationTables.emplace_back().portNumber = 1;
    EXPECT_EQ(app.stationTables[0].portNumber, 1);
    // Index 1 equals the size and is the first one out of range. The const overload is tried
    // separately below.
    EXPECT_THROW(app.stationTables[1], std::invalid_argument);
    const StationTableArray& tables = app.stationTables;
    EXPECT_THROW(tables[5], std::invalid_argument);
}

TEST_F(StationTablesTest, OpenCloseOpenKeepsTheDeviceAndTheThread) {
    app_testing::DevicesDirectory devices;
    app_testing::ComLine line(devices, 3);
    app_testing::FakeEnumeration ports({u"COM3"});
    serial::testing::BoxRecorder boxes;
    app.BuildStationTables();

    // Closing a port that was not opened is refused with 1 and leaves the table closed.
    EXPECT_EQ(app.ClosePortByIndex(0), 1);
    EXPECT_EQ(app.stationTables[0].portOpen, 0);

    ASSERT_EQ(app.OpenPortByIndex(0), 0);
    // Set straight after the successful opening, so that TearDown keeps the master even if a later
    // assertion ends the test.
    portsStarted = true;
    EXPECT_EQ(app.stationTables[0].portOpen, 1);
    CSerialPort& port = master->PortRecordAt(0).port;
    ASSERT_NE(port.thread, nullptr);
    // Plain pointers taken for comparison: after the second opening they must still match, which
    // shows that the thread and device were reused and not made anew.
    const CPortThread* thread = port.thread.get();
    const serial::CommDevice* device = port.portHandle.get();

    ASSERT_EQ(app.ClosePortByIndex(0), 0);
    EXPECT_EQ(app.stationTables[0].portOpen, 0);
    EXPECT_NE(port.portHandle, nullptr);
    // A closed table refuses to send.
    const std::uint8_t frame[8] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};
    EXPECT_EQ(SendRequest(0, frame, 8), 1);

    ASSERT_EQ(app.OpenPortByIndex(0), 0);
    EXPECT_EQ(app.stationTables[0].portOpen, 1);
    EXPECT_EQ(port.thread.get(), thread);
    EXPECT_EQ(port.portHandle.get(), device);

    // The resumed thread still writes on the device of the first opening.
    ASSERT_EQ(SendRequest(0, frame, 8), 0);
    EXPECT_EQ(line.Read(8, 3s), std::vector<std::uint8_t>(frame, frame + 8));
    EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(StationTablesTest, PortThatCannotBeOpenedStaysClosedSilently) {
    app_testing::DevicesDirectory devices;
    app_testing::ComLine held(devices, 4);
    // Another program holds COM4.
    const int holder = open(held.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // A flock lock belongs to the open file description, so a second open of the same device
    // conflicts with it even inside this one process. That lets the test play the other program.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    // COM250 names no device.
    app_testing::FakeEnumeration ports({u"COM4", u"COM250"});
    serial::testing::BoxRecorder boxes;
    app.BuildStationTables();

    for (std::uint8_t index : {0, 1}) {
        EXPECT_EQ(app.OpenPortByIndex(index), 1) << int(index);
        EXPECT_EQ(app.stationTables[index].portOpen, 0);
        EXPECT_EQ(master->PortRecordAt(index).port.thread, nullptr);
    }
    // Index 2 is past the two tables. Opening and closing answer 1 here, where the array's own
    // operator would throw.
    EXPECT_EQ(app.OpenPortByIndex(2), 1);
    EXPECT_EQ(app.ClosePortByIndex(2), 1);
    EXPECT_EQ(boxes.Count(), 0u);
    close(holder);
}

}  // namespace
