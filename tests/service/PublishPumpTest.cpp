// Publishing the record: order, the bound on messages in flight, the cursor over acknowledged
// rows only, replay after a lost connection and after a restart, the back-off. The clock is a
// plain virtual one the test moves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "service/PublishPump.h"
#include "tests/service/FakePublisher.h"
#include "tests/support/TempDirectory.h"

namespace vellicor::service {
namespace {

using testing::FakePublisher;
using ::testing::HasSubstr;

constexpr char kHeader[] =
    "time,port,address,p20_bara,temperature_c,pressure_bara,density_kg_m3,status\r\n";

// Builds row n, counted from 0; appended from the start of a record it gets seq n + 1. Row(0) has
// address 1 and density 38.10. Row(6) is the first without a reply: 6 % 7 is 6, so its four values
// are empty.
std::string Row(int n) {
    const int address = 1 + n % 3;
    if (n % 7 == 6) {
        return "2024-05-01T10:00:0" + std::to_string(n % 10) + ".000+02:00,COM5," +
               std::to_string(address) + ",,,,,no_response\r\n";
    }
    return "2024-05-01T10:00:0" + std::to_string(n % 10) + ".527+02:00,COM5," +
           std::to_string(address) + ",5.93,23.5,6.00,38." + std::to_string(10 + n % 90) +
           ",ok\r\n";
}

class PublishPumpTest : public ::testing::Test {
  protected:
    PublishPumpTest() : directory_("vellicor-pump") { record_ = directory_.Path() / "m.csv"; }

    // Writes the rows from `from` up to but not including `to`. The stream closes on return, so
    // the rows are in the file before the pump looks. The header belongs only to the first call on
    // a new file.
    void Append(int from, int to, bool withHeader = false) {
        std::ofstream out(record_, std::ios::binary | std::ios::app);
        if (withHeader) {
            out << kHeader;
        }
        for (int n = from; n < to; ++n) {
            out << Row(n);
        }
    }

    // Called a second time in a test, this plays a restart: the new pump shares only the fixture's
    // files, broker, clock and log with the old one, and must find its place from the saved
    // cursor.
    std::unique_ptr<PublishPump> MakePump(int maxInFlight = 4,
                                          std::uint64_t cursorSaveEveryRows = 256) {
        PumpOptions options;
        options.topics = {"plant-a", "COM5"};
        options.maxInFlight = maxInFlight;
        options.cursorSaveEveryRows = cursorSaveEveryRows;
        options.cursorSaveIntervalMs = 5000;
        options.readBatchRows = 3;  // reading in several pieces is part of what is tested
        // The callbacks read the fixture's members at each call, so a change to now_ reaches a
        // pump already running.
        return std::make_unique<PublishPump>(
            broker_, options, [this] { return now_; },
            [this](const std::string& line) { log_.push_back(line); }, [this] { return record_; });
    }

    // The seq numbers of the readings published, in order.
    std::vector<int> Seqs() const {
        std::vector<int> seqs;
        for (const auto& m : broker_.Readings()) {
            // Takes the number after the first colon; stoi stops at the comma. This relies on seq
            // being the payload's first field.
            seqs.push_back(std::stoi(m.payload.substr(m.payload.find(':') + 1)));
        }
        return seqs;
    }

    test_support::TempDirectory directory_;
    std::filesystem::path record_;
    FakePublisher broker_;
    std::int64_t now_ = 0;
    std::vector<std::string> log_;
};

// Both ends are included, unlike Append: the rows of Append(0, 10) are Range(1, 10).
std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int n = from; n <= to; ++n) {
        v.push_back(n);
    }
    return v;
}

TEST_F(PublishPumpTest, RowsGoInOrderWithABoundInFlightAndTheRecordsValues) {
    Append(0, 10, true);
    auto pump = MakePump(4);
    pump->Start();
    broker_.Accept();
    // The status first, retained; then as many rows as may be in flight.
    ASSERT_FALSE(broker_.messages.empty());
    EXPECT_EQ(broker_.messages[0].topic, "vellicor/plant-a/COM5/status");
    EXPECT_EQ(broker_.messages[0].payload, "online");
    EXPECT_TRUE(broker_.messages[0].retain);
    EXPECT_EQ(broker_.lastWill.topic, "vellicor/plant-a/COM5/status");
    EXPECT_EQ(broker_.lastWill.payload, "offline");
    // Ten rows are waiting, but only four may be unacknowledged at once.
    EXPECT_EQ(Seqs(), Range(1, 4));
    // There is no Pump() between these calls: an acknowledgement itself makes room and sends the
    // next rows. AcknowledgeAll checks the size on each turn, so it also takes messages added
    // while it runs.
    broker_.AcknowledgeAll();
    broker_.AcknowledgeAll();
    broker_.AcknowledgeAll();
    EXPECT_EQ(Seqs(), Range(1, 10));
    EXPECT_EQ(pump->Cursor().seq, 10u);

    const auto readings = broker_.Readings();
    EXPECT_EQ(readings[0].topic, "vellicor/plant-a/COM5/1/reading");
    EXPECT_EQ(readings[0].payload,
              "{\"seq\":1,\"time\":\"2024-05-01T10:00:00.527+02:00\",\"port\":\"COM5\","
              "\"address\":1,\"p20_bara\":5.93,\"temperature_c\":23.5,\"pressure_bara\":6.00,"
              "\"density_kg_m3\":38.10,\"status\":\"ok\"}");
    // Row(6) has no values: its empty fields must come out as null, not as zero or an empty
    // string.
    EXPECT_EQ(readings[6].payload,
              "{\"seq\":7,\"time\":\"2024-05-01T10:00:06.000+02:00\",\"port\":\"COM5\","
              "\"address\":1,\"p20_bara\":null,\"temperature_c\":null,\"pressure_bara\":null,"
              "\"density_kg_m3\":null,\"status\":\"no_response\"}");
    EXPECT_FALSE(readings[0].retain);
}

// The loop wakes for the broker's answers only when they hold something up: the connection, a
// backlog's pace, a full window. A row that trickles in waits for its acknowledgement calmly.
TEST_F(PublishPumpTest, TheBrokerIsWantedAtOnceOnlyWhileItsAnswersHoldSomethingUp) {
    Append(0, 10, true);
    auto pump = MakePump(4);
    pump->Start();
    EXPECT_TRUE(pump->WantsBrokerAtOnce()) << "connecting";
    broker_.Accept();
    EXPECT_TRUE(pump->WantsBrokerAtOnce()) << "a backlog in flight";
    // The limit on turns makes a pump that is stuck fail the assertion below instead of hanging
    // the test.
    for (int turn = 0; turn < 10 && pump->Cursor().seq < 10; ++turn) {
        broker_.AcknowledgeAll();
    }
    ASSERT_EQ(pump->Cursor().seq, 10u);
    EXPECT_FALSE(pump->WantsBrokerAtOnce());
    Append(10, 11);
    // The argument true tells the pump that the record has grown, so it reads at once instead of
    // at its next check.
    pump->Pump(true);
    // One row in flight leaves three of the four places free, and nothing else waits, so the
    // acknowledgement holds nothing up.
    EXPECT_EQ(pump->InFlight(), 1u);
    EXPECT_FALSE(pump->WantsBrokerAtOnce()) << "one row trickling in";
    broker_.AcknowledgeAll();
    EXPECT_EQ(pump->Cursor().seq, 11u);
}

TEST_F(PublishPumpTest, NothingIsSentBeforeItIsInTheRecordAndAHalfWrittenRowWaits) {
    Append(0, 2, true);
    auto pump = MakePump();
    pump->Start();
    broker_.Accept();
    broker_.AcknowledgeAll();
    EXPECT_EQ(Seqs(), Range(1, 2));
    {
        std::ofstream out(record_, std::ios::binary | std::ios::app);
        const std::string row = Row(2);
        // The row now ends in CR alone. All its fields are there, yet it must not be sent until
        // the LF closes it.
        out << row.substr(0, row.size() - 1);  // no LF yet
    }
    pump->Pump();
    EXPECT_EQ(Seqs(), Range(1, 2));
    {
        std::ofstream out(record_, std::ios::binary | std::ios::app);
        out << "\n";
    }
    pump->Pump();
    EXPECT_EQ(Seqs(), Range(1, 3));
}

TEST_F(PublishPumpTest, TheCursorMovesOnlyOverTheFrontOfTheAcknowledgedRows) {
    Append(0, 6, true);
    auto pump = MakePump(4);
    pump->Start();
    broker_.Accept();
    const auto readings = broker_.Readings();
    // The early acknowledgement is remembered but does not move the cursor: a cursor at 2 would
    // lose row 1 after a crash. Once row 1 is acknowledged the cursor goes from 0 to 2 in one
    // move.
    broker_.Acknowledge(readings[1].id);  // row 2 before row 1
    EXPECT_EQ(pump->Cursor().seq, 0u);
    broker_.Acknowledge(readings[0].id);
    EXPECT_EQ(pump->Cursor().seq, 2u);
}

TEST_F(PublishPumpTest, ALostConnectionSendsEverythingAfterTheCursorAgainInOrder) {
    Append(0, 8, true);
    auto pump = MakePump(4);
    pump->Start();
    broker_.Accept();
    auto readings = broker_.Readings();
    // Each of these two acknowledgements lets one more row out, so rows 1 to 6 are published, the
    // cursor is at 2 and 3 to 6 are in flight when the connection drops.
    broker_.Acknowledge(readings[0].id);
    broker_.Acknowledge(readings[1].id);
    broker_.Drop();
    EXPECT_FALSE(pump->Connected());
    EXPECT_THAT(log_.back(), HasSubstr("the connection to the broker was lost"));
    // Rows recorded meanwhile wait in the record.
    Append(8, 10);
    // One second is the first pause before a new connection is tried.
    now_ += 1000;
    pump->Pump();
    EXPECT_EQ(broker_.connects, 2);
    // Marks the old connection's messages as dealt with, so that AcknowledgeAll answers only those
    // sent on the new one.
    broker_.acknowledgedUpTo = broker_.messages.size();
    broker_.Accept();
    for (int i = 0; i < 5; ++i) {
        broker_.AcknowledgeAll();
    }
    // 3 to 6 were in flight when the connection went: they come again, then the rest.
    std::vector<int> expected = Range(1, 6);
    for (int n : Range(3, 10)) {
        expected.push_back(n);
    }
    EXPECT_EQ(Seqs(), expected);
    EXPECT_EQ(pump->Cursor().seq, 10u);
}

TEST_F(PublishPumpTest, ARestartGoesOnFromTheSavedCursor) {
    Append(0, 5, true);
    {
        auto pump = MakePump();
        pump->Start();
        broker_.Accept();
        broker_.AcknowledgeAll();
        broker_.AcknowledgeAll();
        EXPECT_EQ(pump->Cursor().seq, 5u);
        // Killed: no Stop(). The cursor was saved at the end of the backlog.
    }
    Append(5, 7);
    // The fake broker outlives the pump. Clearing it leaves only what the second pump sends for
    // Seqs() to find.
    broker_.messages.clear();
    broker_.acknowledgedUpTo = 0;
    auto pump = MakePump();
    pump->Start();
    broker_.Accept();
    EXPECT_EQ(Seqs(), Range(6, 7));
}

TEST_F(PublishPumpTest, TheCursorIsWrittenEveryNRowsAtABacklogsEndOrOncePerInterval) {
    Append(0, 20, true);
    // Reads the cursor file itself, not the pump's cursor in memory; 0 stands for no saved cursor.
    auto savedSeq = [this] {
        std::string error;
        const auto saved = LoadCursor(CursorFileFor(record_), error);
        return saved ? saved->seq : 0;
    };
    {
        auto pump = MakePump(4, 8);
        pump->Start();
        broker_.Accept();
        // A backlog: written every 8 rows and at its end.
        std::vector<std::uint64_t> saved;
        while (broker_.acknowledgedUpTo < broker_.messages.size()) {
            // One acknowledgement at a time, with the file read after each, shows exactly which
            // row caused a write.
            broker_.Acknowledge(broker_.messages[broker_.acknowledgedUpTo++].id);
            saved.push_back(savedSeq());
        }
        // The status is the first message acknowledged but is no row, so its sample has no
        // counterpart in the expected list.
        saved.erase(saved.begin());  // the status
        std::vector<std::uint64_t> expected;
        for (std::uint64_t row = 1; row <= 20; ++row) {
            // The integer division rounds down to a multiple of 8: rows 1 to 7 give 0, 8 to 15
            // give 8, 16 to 19 give 16. Row 20 ends the backlog and is saved although it is no
            // multiple.
            expected.push_back(row == 20 ? 20 : row / 8 * 8);
        }
        EXPECT_EQ(saved, expected);

        // Rows one at a time: written once the interval has passed.
        now_ += 1000;
        // Each of these rows is acknowledged before the next is written. Two rows are fewer than
        // eight and only 1000 ms have passed since the last save, so the file stays at 20.
        for (int n = 20; n < 22; ++n) {
            Append(n, n + 1);
            pump->Pump(true);
            broker_.AcknowledgeAll();
        }
        EXPECT_EQ(savedSeq(), 20u);
        ASSERT_TRUE(pump->NextDeadline().has_value());
        EXPECT_LE(*pump->NextDeadline(), 5000);
        // The last save was at time 0, so the interval of 5000 ms is now over. Pump(false) is
        // enough to write the cursor, without a new row.
        now_ = 5000;
        pump->Pump(false);
        EXPECT_EQ(savedSeq(), 22u);
        // Row 23 is acknowledged just after the save at 5000, so only the cursor in memory has
        // moved past it.
        Append(22, 23);
        pump->Pump(true);
        broker_.AcknowledgeAll();
        EXPECT_EQ(savedSeq(), 22u);
        // Killed here: the restart repeats the row after the saved cursor and loses none.
    }
    broker_.messages.clear();
    broker_.acknowledgedUpTo = 0;
    auto pump = MakePump(4, 8);
    pump->Start();
    broker_.Accept();
    EXPECT_EQ(Seqs(), Range(23, 23));
}

TEST_F(PublishPumpTest, RowsWrittenWithoutNoticeAreSentAtTheNextCheckOfTheRecord) {
    Append(0, 2, true);
    auto pump = MakePump();
    pump->Start();
    broker_.Accept();
    broker_.AcknowledgeAll();
    Append(2, 3);  // a row the record writer's backlog wrote later
    // One millisecond short of the check: without notice the pump must leave the record alone. The
    // next millisecond completes the 5000 ms.
    now_ += 4999;
    pump->Pump(false);
    EXPECT_EQ(Seqs(), Range(1, 2));
    now_ += 1;
    pump->Pump(false);
    EXPECT_EQ(Seqs(), Range(1, 3));
}

TEST_F(PublishPumpTest, ARecordShorterThanTheCursorIsPublishedFromItsFirstRow) {
    Append(0, 6, true);
    {
        auto pump = MakePump(10);
        pump->Start();
        broker_.Accept();
        broker_.AcknowledgeAll();
        EXPECT_EQ(pump->Cursor().seq, 6u);
    }
    // Only the record is removed. The saved cursor still says row 6, which lies beyond the two
    // rows of the new file.
    std::filesystem::remove(record_);
    Append(0, 2, true);
    broker_.messages.clear();
    broker_.acknowledgedUpTo = 0;
    auto pump = MakePump(10);
    pump->Start();
    broker_.Accept();
    EXPECT_EQ(Seqs(), Range(1, 2));
}

TEST_F(PublishPumpTest, ARefusedConnectionIsRetriedWithAGrowingPauseNotAtOnce) {
    Append(0, 1, true);
    auto pump = MakePump();
    pump->Start();
    std::vector<std::int64_t> retries;
    for (int attempt = 0; attempt < 8; ++attempt) {
        broker_.Refuse("Connection Refused: not authorised.");
        EXPECT_THAT(log_.back(), HasSubstr("the broker refused the connection: Connection "
                                           "Refused: not authorised."));
        const int connects = broker_.connects;
        // Pumping before the pause is over connects no more.
        pump->Pump();
        pump->Pump();
        EXPECT_EQ(broker_.connects, connects);
        ASSERT_TRUE(pump->NextDeadline().has_value());
        retries.push_back(*pump->NextDeadline() - now_);
        // The clock is set exactly to the deadline, so the retry has to be due at that moment and
        // not only after it.
        now_ = *pump->NextDeadline();
        pump->Pump();
        EXPECT_EQ(broker_.connects, connects + 1);
    }
    // The pause doubles from one second. After 32000 it would be 64000, so the limit of 60000
    // takes over and stays.
    EXPECT_EQ(retries,
              (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000}));
    broker_.Accept();
    EXPECT_EQ(Seqs(), Range(1, 1));
}

TEST_F(PublishPumpTest, AlarmsAreRetainedAndSentAgainOnEveryConnection) {
    auto pump = MakePump();
    pump->Start();
    // Set before there is a connection, the alarm reaches no broker yet; the pump keeps it and
    // sends it once accepted.
    pump->SetRetained("vellicor/plant-a/COM5/2/alarm", "{\"active\":true}");
    EXPECT_TRUE(broker_.messages.empty());
    broker_.Accept();
    broker_.Drop();
    now_ += 1000;
    pump->Pump();
    broker_.Accept();
    int alarms = 0;
    for (const auto& m : broker_.messages) {
        if (m.topic == "vellicor/plant-a/COM5/2/alarm") {
            EXPECT_TRUE(m.retain);
            ++alarms;
        }
    }
    // One for each connection, from a single SetRetained call.
    EXPECT_EQ(alarms, 2);
}

TEST_F(PublishPumpTest, StopSavesTheCursorAndSaysOffline) {
    Append(0, 3, true);
    auto pump = MakePump();
    pump->Start();
    broker_.Accept();
    // Rows 2 and 3 stay unacknowledged, so Stop() may save no more than row 1.
    broker_.Acknowledge(broker_.Readings()[0].id);
    pump->Stop();
    EXPECT_EQ(broker_.messages.back().topic, "vellicor/plant-a/COM5/status");
    EXPECT_EQ(broker_.messages.back().payload, "offline");
    std::string error;
    const auto saved = LoadCursor(CursorFileFor(record_), error);
    ASSERT_TRUE(saved.has_value()) << error;
    EXPECT_EQ(saved->seq, 1u);
    // The offset is the byte just after the last acknowledged row, counted from the start of the
    // file with the header and line ends included.
    EXPECT_EQ(saved->offset, std::string(kHeader).size() + Row(0).size());
}

// A row that a full disk cut short and the next start closed with its line end is no reading:
// it is not published, and the rows after it keep their numbers and are all published.
TEST_F(PublishPumpTest, ARowCutShortIsPassedOverAndTheRowsAfterItKeepTheirNumbers) {
    // Row(2) ends in 38.12,ok and CR LF. The first cut takes off those ten characters, so the line
    // has seven fields, the last empty. The second leaves eight fields with the status o, so the
    // number of fields alone does not reveal it.
    const std::string whole = Row(2);
    const std::string cuts[] = {
        whole.substr(0, whole.size() - 10) + "\r\n",  // inside the density
        whole.substr(0, whole.size() - 3) + "\r\n",   // inside the status
    };
    for (const std::string& cut : cuts) {
        SCOPED_TRACE(cut);
        // Without removing both files, the second pass would go on from the cursor of the first.
        std::filesystem::remove(record_);
        std::filesystem::remove(CursorFileFor(record_));
        broker_.messages.clear();
        broker_.acknowledgedUpTo = 0;
        Append(0, 2, true);
        // The temporary stream closes at the end of this statement, so the cut row is in the file
        // before Append adds the rows after it.
        std::ofstream(record_, std::ios::binary | std::ios::app) << cut;
        Append(3, 5);
        auto pump = MakePump(4);
        pump->Start();
        broker_.Accept();
        broker_.AcknowledgeAll();
        broker_.AcknowledgeAll();
        // The cut row still counts as number 3. It is never sent and so never acknowledged, yet
        // the cursor must pass over it to reach 5.
        EXPECT_EQ(Seqs(), (std::vector<int>{1, 2, 4, 5}));
        EXPECT_EQ(pump->Cursor().seq, 5u);
        pump->Stop();
    }
}

}  // namespace
}  // namespace vellicor::service
