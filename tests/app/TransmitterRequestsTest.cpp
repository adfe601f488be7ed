// The transmitter's requests and replies: frames as they go on the line, which replies are
// accepted after each request, where values are stored, and how addresses are recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <vector>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "platform/Wnd.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "protocol/TransmitterRequests.h"
#include "serial/PortTable.h"
#include "sim/ModbusCrc.h"
#include "tests/app/ComLine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// A frame with its CRC appended, low byte first, from the transmitter model's own CRC.
Bytes WithCrc(Bytes frame) {
    // Computed before anything is appended, so it covers the body alone. For 01 04 00 00 00 04 it
    // is 0xC9F1, which goes out as F1 C9.
    const std::uint16_t crc = vellicor::sim::ModbusCrc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
    return frame;
}

// A function 4 reply carrying the four value registers.
Bytes ValuesReply(std::uint8_t slave, std::array<std::uint16_t, 4> words) {
    // The third byte is the data length: four registers of two bytes make 8. Registers go high
    // byte first, 0x1234 as 12 34, the reverse of the CRC's order.
    Bytes frame{slave, 0x04, 0x08};
    for (std::uint16_t w : words) {
        frame.push_back(static_cast<std::uint8_t>(w >> 8));
        frame.push_back(static_cast<std::uint8_t>(w & 0xFF));
    }
    return WithCrc(frame);
}

// Stands in as the master's owner window and keeps the line states announced to it, in order of
// arrival. Other messages are answered with 0 and leave no trace.
class StepRecorder : public CWnd {
  public:
    std::vector<LPARAM> steps;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_MODBUS_STEP && wParam == STEP_EVENT_ID) {
            steps.push_back(lParam);
        }
        return 0;
    }
};

// A reply is judged against the request built last, so tests build a request first and then call
// Parse. AddPort must come before anything that addresses a table.
class TransmitterRequestsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LineState = LINE_IDLE;
        app.master = master;
        master->ownerWindow = &owner;
    }
    void TearDown() override {
        // Reset here as well as in SetUp, since some tests end with the line busy and the variable
        // outlives the fixture.
        LineState = LINE_IDLE;
        master->ownerWindow = nullptr;
        if (portsStarted) {
            app_testing::KeepForTheProcess(master);
        } else {
            delete master;
        }
    }

    // One station table with its port record, as start-up makes them.
    void AddPort(std::uint8_t number) {
        // Table and record are added as a pair to keep their indexes equal. Tests that need a
        // table without a record append to stationTables alone.
        app.stationTables.emplace_back().portNumber = number;
        master->AppendPortRecord(number);
    }

    // Takes a plain function pointer, so a lambda passed here cannot capture, and the slave
    // address has to be written inside it. EXPECT is used because ASSERT needs a function
    // returning void.
    Bytes Frame(int (*build)(std::uint8_t*, std::uint16_t*)) {
        std::uint8_t frame[16] = {};
        std::uint16_t length = 0;
        EXPECT_EQ(build(frame, &length), 0);
        return Bytes(frame, frame + length);
    }

    // What ParseTransmitterReply makes of reply bytes the engine collected.
    int Parse(const Bytes& reply, std::uint8_t table = 0, std::uint8_t slot = 0) {
        // Held in a member so that the pointer given to SetReply stays valid after this call,
        // until the next reply replaces it.
        received = reply;
        master->SetReply(received.data(), static_cast<std::uint16_t>(received.size()));
        return ParseTransmitterReply(table, slot);
    }

    // The frame itself is thrown away. What counts is the side effect: the master now expects a
    // function 4 reply from this slave.
    void RequestValuesFrom(std::uint8_t slave) {
        std::uint8_t frame[8];
        std::uint16_t length = 0;
        ASSERT_EQ(BuildReadValuesRequest(slave, frame, &length), 0);
    }

    CVellicorApp app;
    vellicor::ProgramContext context{{.protocol = &app}};
    CModbusMaster* master = new CModbusMaster;
    StepRecorder owner;
    Bytes received;
    bool portsStarted = false;
};

// The four values lie side by side from register 0, so one read of four registers fetches them
// all, and each constant is also the index into a slot's words.
TEST_F(TransmitterRequestsTest, RegisterMap) {
    EXPECT_EQ(REG_PRESSURE, 0);
    EXPECT_EQ(REG_TEMPERATURE, 1);
    EXPECT_EQ(REG_DENSITY, 2);
    EXPECT_EQ(REG_P20, 3);
    EXPECT_EQ(REG_SLAVE_ADDRESS, 0x6600);
}

TEST_F(TransmitterRequestsTest, BuildsTheThreeRequests) {
    std::uint8_t frame[16] = {};
    std::uint16_t length = 0;

    // Slave 1, function 4, first register 0000, count 0004, then the CRC.
    ASSERT_EQ(BuildReadValuesRequest(1, frame, &length), 0);
    EXPECT_EQ(Bytes(frame, frame + length),
              (Bytes{0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9}));
    EXPECT_EQ(master->lastSlaveAddress, 1);

    // Function 6 writes one register: 66 00 is the address register and 00 02 the new address,
    // while the first byte is still the old address.
    ASSERT_EQ(BuildWriteAddressRequest(1, 2, frame, &length), 0);
    EXPECT_EQ(Bytes(frame, frame + length),
              (Bytes{0x01, 0x06, 0x66, 0x00, 0x00, 0x02, 0x16, 0x83}));

    // A new address above 127 goes out unsigned.
    ASSERT_EQ(BuildWriteAddressRequest(7, 247, frame, &length), 0);
    EXPECT_EQ(Bytes(frame, frame + length), WithCrc({0x07, 0x06, 0x66, 0x00, 0x00, 0xF7}));

    // The search goes to address 0 and reads one register, 0x6600, with function 3.
    ASSERT_EQ(BuildSearchRequest(frame, &length), 0);
    EXPECT_EQ(Bytes(frame, frame + length),
              (Bytes{0x00, 0x03, 0x66, 0x00, 0x00, 0x01, 0x9B, 0x53}));
    EXPECT_EQ(master->lastSlaveAddress, 0);

    // The read request sets its own register range again after the others.
    ASSERT_EQ(BuildReadValuesRequest(9, frame, &length), 0);
    EXPECT_EQ(Bytes(frame, frame + length), WithCrc({0x09, 0x04, 0x00, 0x00, 0x00, 0x04}));
}

TEST_F(TransmitterRequestsTest, BuildsAreRefusedWhileTheLineIsBusy) {
    for (std::int32_t busy : {LINE_REQUEST_SENT, LINE_REPLY_COMPLETE}) {
        LineState = busy;
        // The filler 0xAA would show any byte written before the refusal, and length must likewise
        // stay 0.
        std::uint8_t frame[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        std::uint16_t length = 0;
        EXPECT_EQ(BuildReadValuesRequest(1, frame, &length), 1);
        EXPECT_EQ(BuildWriteAddressRequest(1, 2, frame, &length), 1);
        EXPECT_EQ(BuildSearchRequest(frame, &length), 1);
        EXPECT_TRUE(std::all_of(frame, frame + 8, [](std::uint8_t b) { return b == 0xAA; }));
        EXPECT_EQ(length, 0);
    }
}

TEST_F(TransmitterRequestsTest, BuildsNeedABufferALengthAndAMaster) {
    std::uint8_t frame[8];
    std::uint16_t length = 0;
    EXPECT_EQ(BuildReadValuesRequest(1, nullptr, &length), 1);
    EXPECT_EQ(BuildReadValuesRequest(1, frame, nullptr), 1);
    EXPECT_EQ(BuildWriteAddressRequest(1, 2, nullptr, &length), 1);
    EXPECT_EQ(BuildWriteAddressRequest(1, 2, frame, nullptr), 1);
    EXPECT_EQ(BuildSearchRequest(nullptr, &length), 1);
    EXPECT_EQ(BuildSearchRequest(frame, nullptr), 1);
    app.master = nullptr;
    EXPECT_EQ(BuildReadValuesRequest(1, frame, &length), 1);
    EXPECT_EQ(BuildWriteAddressRequest(1, 2, frame, &length), 1);
    EXPECT_EQ(BuildSearchRequest(frame, &length), 1);
    app.master = master;
}

TEST_F(TransmitterRequestsTest, SendRefusals) {
    AddPort(3);  // not open
    const std::uint8_t frame[8] = {0x01, 0x04, 0x00, 0x00, 0x00, 0x04, 0xF1, 0xC9};

    // The table is closed, which alone would give 1, so the answer 2 shows that the null frame is
    // checked before the port's state. The missing master further down is told apart in the same
    // way.
    EXPECT_EQ(SendRequest(0, nullptr, 8), 2);
    EXPECT_EQ(SendRequest(0, frame, 0), 1);
    EXPECT_EQ(SendRequest(0, frame, 8), 1);
    // A table index out of range is a caller's error and throws, unlike the refusals that come
    // back as a code.
    EXPECT_THROW(SendRequest(1, frame, 8), std::invalid_argument);
    EXPECT_THROW(SendRequest(-1, frame, 8), std::invalid_argument);

    // A table marked open whose port record is missing sends nothing.
    app.stationTables.emplace_back().portNumber = 4;
    app.stationTables[1].portOpen = 1;
    EXPECT_EQ(SendRequest(1, frame, 8), 1);

    app.master = nullptr;
    EXPECT_EQ(SendRequest(0, frame, 8), 2);
    app.master = master;

    // A refused send must leave the line idle and announce no step, or later builds would be
    // refused while no reply is on its way.
    EXPECT_EQ(LineState, LINE_IDLE);
    EXPECT_TRUE(owner.steps.empty());
}

TEST_F(TransmitterRequestsTest, SendWritesTheFrameOnTheOpenPort) {
    app_testing::DevicesDirectory devices;
    app_testing::ComLine line(devices, 5);
    AddPort(5);
    ASSERT_EQ(app.OpenPortByIndex(0), 0);
    portsStarted = true;

    const Bytes frame =
        Frame([](std::uint8_t* f, std::uint16_t* n) { return BuildReadValuesRequest(1, f, n); });
    ASSERT_EQ(SendRequest(0, frame.data(), static_cast<std::uint16_t>(frame.size())), 0);

    EXPECT_EQ(LineState, LINE_REQUEST_SENT);
    // One step is expected, and already by the time SendRequest has returned, as the test runs no
    // message loop.
    EXPECT_EQ(owner.steps, std::vector<LPARAM>{LINE_REQUEST_SENT});
    EXPECT_EQ(line.Read(8, 3s), frame);

    // The next request waits for the line to be idle again.
    std::uint8_t next[8];
    std::uint16_t length = 0;
    EXPECT_EQ(BuildReadValuesRequest(1, next, &length), 1);
}

TEST_F(TransmitterRequestsTest, ReadReplyIsAcceptedFromTheAskedSlaveOnly) {
    AddPort(1);
    KVRStationInfo& slot = app.stationTables[0].stations[0];
    slot.address = 1;
    slot.registers.count = 4;
    // 111 appears in none of the replies below, so a value stored from a refused reply would be
    // noticed.
    slot.registers.words[0] = 111;

    RequestValuesFrom(1);
    EXPECT_EQ(Parse(ValuesReply(2, {1, 2, 3, 4})), 1);
    EXPECT_EQ(slot.registers.words[0], 111);

    Bytes badCrc = ValuesReply(1, {1, 2, 3, 4});
    // One flipped bit in the CRC's last byte: slave, function and data are right, so the checksum
    // alone causes the refusal.
    badCrc.back() ^= 0x01;
    EXPECT_EQ(Parse(badCrc), 1);
    EXPECT_EQ(slot.registers.words[0], 111);

    // A write echo is not a reply to a read.
    EXPECT_EQ(Parse(WithCrc({0x01, 0x06, 0x66, 0x00, 0x00, 0x02})), 1);

    // Refused replies do not use up the request: the good one is still accepted without building
    // again. 0x1234 checks the byte order and 0xFFFF that words stay unsigned.
    EXPECT_EQ(Parse(ValuesReply(1, {0x1234, 250, 0xFFFF, 7})), 0);
    EXPECT_EQ(slot.registers.count, 4);
    EXPECT_EQ(slot.registers.words[0], 0x1234);
    EXPECT_EQ(slot.registers.words[1], 250);
    EXPECT_EQ(slot.registers.words[2], 0xFFFF);
    EXPECT_EQ(slot.registers.words[3], 7);
}

// Accepted, but the values belong to no slot that could show them.
TEST_F(TransmitterRequestsTest, ReadReplyForAnotherSlotStoresNothing) {
    AddPort(1);
    app.stationTables[0].stations[0].address = 2;
    app.stationTables[0].stations[1].address = 1;
    RequestValuesFrom(1);
    const Bytes reply = ValuesReply(1, {5, 6, 7, 8});

    struct Case {
        std::uint8_t table;
        std::uint8_t slot;
    };
    // Slot 0 holds address 2 instead of 1, slots 243 and 255 are past the last slot, 242, and
    // table 1 does not exist. Each returns 0, since acceptance depends on the request and storing
    // on the slot.
    for (const Case c : {Case{0, 0}, Case{0, 243}, Case{0, 255}, Case{1, 1}}) {
        EXPECT_EQ(Parse(reply, c.table, c.slot), 0) << int(c.table) << "/" << int(c.slot);
    }
    for (const KVRStationInfo& slot : app.stationTables[0].stations) {
        EXPECT_EQ(slot.registers.count, 0);
        EXPECT_EQ(slot.registers.words[0], 0);
    }
    EXPECT_EQ(Parse(reply, 0, 1), 0);
    EXPECT_EQ(app.stationTables[0].stations[1].registers.words[3], 8);
}

TEST_F(TransmitterRequestsTest, SearchReplyComesFromAnySlaveAndStoresNothing) {
    AddPort(1);
    app.stationTables[0].stations[0].address = 5;
    Frame(BuildSearchRequest);

    // Two data bytes hold the address register, so the slave reports its own address: 05 here, F7
    // or 247 in the next reply. After a search the sender is not compared, but the function must
    // be 3, which is why the function 4 reply fails.
    EXPECT_EQ(Parse(WithCrc({0x05, 0x03, 0x02, 0x00, 0x05}), 0, 0), 0);
    EXPECT_EQ(Parse(WithCrc({0xF7, 0x03, 0x02, 0x00, 0xF7}), 0, 0), 0);
    EXPECT_EQ(Parse(ValuesReply(5, {1, 2, 3, 4}), 0, 0), 1);
    EXPECT_EQ(app.stationTables[0].stations[0].registers.count, 0);
}

TEST_F(TransmitterRequestsTest, WriteEchoIsAcceptedFromTheOldAddressOnly) {
    AddPort(1);
    app.stationTables[0].stations[0].address = 1;
    std::uint8_t frame[8];
    std::uint16_t length = 0;
    ASSERT_EQ(BuildWriteAddressRequest(1, 2, frame, &length), 0);

    // The new address 2 answers here, yet the request went to 1 and the reply has to come from
    // there.
    EXPECT_EQ(Parse(WithCrc({0x02, 0x06, 0x66, 0x00, 0x00, 0x02})), 1);
    // A function 6 reply repeats the request byte for byte, so the built frame serves as its own
    // echo.
    EXPECT_EQ(Parse(Bytes(frame, frame + length)), 0);
    EXPECT_EQ(app.stationTables[0].stations[0].registers.count, 0);
}

TEST_F(TransmitterRequestsTest, ReplyNeedsAMasterWithACodec) {
    AddPort(1);
    RequestValuesFrom(1);
    received = ValuesReply(1, {1, 2, 3, 4});
    // A matching reply is put in place first, so each refusal below comes from the missing master
    // or codec and not from the bytes.
    master->SetReply(received.data(), static_cast<std::uint16_t>(received.size()));
    app.master = nullptr;
    EXPECT_EQ(ParseTransmitterReply(0, 0), 1);
    app.master = master;
    auto codec = std::move(master->codec);
    EXPECT_EQ(ParseTransmitterReply(0, 0), 1);
    master->codec = std::move(codec);
}

TEST_F(TransmitterRequestsTest, RecordingAKnownAddressOnlyEnablesItsSlot) {
    AddPort(1);
    auto& stations = app.stationTables[0].stations;
    for (int i = 0; i < 5; ++i) {
        stations[i].address = static_cast<std::uint8_t>(20 + i);
    }
    // Address 24 sits in slot 4, the last of the five filled. The slot is enabled for polling, no
    // second entry appears in slot 5, and the port record is left as it was.
    RecordStationAddress(0, 24);
    EXPECT_EQ(stations[4].pollEnabled, 1);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(stations[i].pollEnabled, 0) << i;
    }
    EXPECT_EQ(stations[5].address, 0);
    EXPECT_EQ(master->PortRecordAt(0).hasStations, 0);
    EXPECT_EQ(master->PortRecordAt(0).addresses[0], 0);
}

TEST_F(TransmitterRequestsTest, RecordingANewAddressTakesTheFirstFreeSlot) {
    AddPort(1);
    auto& stations = app.stationTables[0].stations;
    for (int i = 0; i < 10; ++i) {
        stations[i].address = static_cast<std::uint8_t>(30 + i);
    }
    // Address 0 marks a free slot. 30 to 39 fill slots 0 to 9, so 7 goes into slot 10.
    RecordStationAddress(0, 7);
    EXPECT_EQ(stations[10].address, 7);
    EXPECT_EQ(stations[10].pollEnabled, 1);
    EXPECT_EQ(stations[11].address, 0);
    const KVRSERIAL_PORT_INFO& record = master->PortRecordAt(0);
    EXPECT_EQ(record.hasStations, 1);
    // Entry 0 copies the address in slot 0, which is 30, and not the address just recorded.
    EXPECT_EQ(record.addresses[0], 30);
    EXPECT_TRUE(std::all_of(std::begin(record.addresses) + 1, std::end(record.addresses),
                            [](std::uint8_t a) { return a == 0; }));

    // On an empty table the first address lands in slot 0, which entry 0 mirrors.
    AddPort(2);
    RecordStationAddress(1, 247);
    EXPECT_EQ(app.stationTables[1].stations[0].address, 247);
    EXPECT_EQ(master->PortRecordAt(1).addresses[0], 247);
}

TEST_F(TransmitterRequestsTest, RecordingOnAFullTableChangesNothing) {
    AddPort(1);
    auto& stations = app.stationTables[0].stations;
    // Fills the slots with addresses 1 to 243, so 250 is neither known nor has room.
    for (int i = 0; i < kStationSlots; ++i) {
        stations[i].address = static_cast<std::uint8_t>(1 + i);
    }
    RecordStationAddress(0, 250);
    for (const KVRStationInfo& slot : stations) {
        EXPECT_NE(slot.address, 250);
        EXPECT_EQ(slot.pollEnabled, 0);
    }
    EXPECT_EQ(master->PortRecordAt(0).hasStations, 0);
}

TEST_F(TransmitterRequestsTest, RecordingRefusals) {
    AddPort(1);
    RecordStationAddress(0, 0);
    EXPECT_EQ(app.stationTables[0].stations[0].address, 0);
    // A table index past the end is ignored without an exception, unlike the missing port record
    // below.
    EXPECT_NO_THROW(RecordStationAddress(1, 5));

    app.master = nullptr;
    RecordStationAddress(0, 5);
    EXPECT_EQ(app.stationTables[0].stations[0].address, 0);
    app.master = master;

    // A station table without its port record is a broken invariant, not a silent no-op.
    app.stationTables.emplace_back().portNumber = 9;
    EXPECT_THROW(RecordStationAddress(1, 5), std::invalid_argument);
    // The exception has to come before the slot is written, so the table is unchanged afterwards.
    EXPECT_EQ(app.stationTables[1].stations[0].address, 0);
}

}  // namespace
