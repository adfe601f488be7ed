// The rows the monitor's engine records are the rows published, with the record's values, none
// before it is in the file: the engine polling a simulated transmitter on the virtual clock.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "service/PublishPump.h"
#include "service/RecordJournal.h"
#include "tests/service/FakePublisher.h"
#include "tests/support/MonitorTestbed.h"

namespace vellicor::service {
namespace {

// Reads the file in binary so that the CR LF pairs arrive unchanged, and returns only the rows
// closed by one. Text after the last line end is left out, so a row still being written does not
// count as recorded.
std::vector<std::string> RecordLines(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> lines;
    // With no line end in the file, npos + 2 wraps to 1, the loop finds nothing and the result is
    // empty.
    std::size_t start = text.find("\r\n") + 2;  // past the header
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST(EngineRowsTest, EveryRowTheEngineRecordsIsPublishedWithItsValues) {
    vellicor::testing::MonitorTestbed::Options options;
    options.comNumbers = {5};
    options.transmitters = {5};
    vellicor::testing::MonitorTestbed bed(options);
    auto& session = bed.Session();
    testing::FakePublisher broker;
    PumpOptions pumpOptions;
    pumpOptions.topics = {"plant-a", "COM5"};
    // The pump reads the session's virtual clock, so its intervals pass only as the test advances
    // the engine.
    PublishPump pump(
        broker, pumpOptions, [&session] { return session.Now().count(); },
        [](const std::string&) {}, &RecordJournal::CurrentFile);
    pump.Start();
    // The connection is up before the first row exists, so no row has to wait for it.
    broker.Accept();

    ASSERT_TRUE(bed.OpenPort());
    ASSERT_TRUE(bed.StartReading(u"1"));
    bed.Line().Transmitter(5).Config().faults.silent = false;
    // 160 steps of 500 ms are 80 seconds of virtual time. The transmitter is silent in the
    // advances of steps 21 to 45, 12.5 seconds.
    for (int step = 0; step < 160; ++step) {
        session.Advance(std::chrono::milliseconds(500));
        if (step == 20) {
            bed.Line().Transmitter(5).Config().faults.silent = true;  // a gap: no_response rows
        }
        if (step == 45) {
            bed.Line().Transmitter(5).Config().faults.silent = false;
        }
        pump.Pump();
        // Nothing is published that the record does not hold yet.
        ASSERT_LE(broker.Readings().size(), RecordLines(RecordJournal::CurrentFile()).size());
        // Empties the window of messages in flight, so that its bound cannot hold rows back and
        // the counts can match at the end.
        broker.AcknowledgeAll();
    }
    const std::vector<std::string> lines = RecordLines(RecordJournal::CurrentFile());
    const auto readings = broker.Readings();
    // Guards against a pass on an empty or nearly empty record.
    ASSERT_GE(lines.size(), 5u);
    ASSERT_EQ(readings.size(), lines.size());
    bool sawGap = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> f = SplitCsvLine(lines[i]);
        ASSERT_EQ(f.size(), 8u);
        // An empty field becomes a JSON null. Other values keep the record's own digits, so 6.00
        // is not shortened to 6.
        auto number = [](const std::string& v) { return v.empty() ? std::string("null") : v; };
        std::ostringstream expected;
        expected << "{\"seq\":" << i + 1 << ",\"time\":\"" << f[0] << "\",\"port\":\"COM5\""
                 << ",\"address\":1,\"p20_bara\":" << number(f[3])
                 << ",\"temperature_c\":" << number(f[4]) << ",\"pressure_bara\":" << number(f[5])
                 << ",\"density_kg_m3\":" << number(f[6]) << ",\"status\":\"" << f[7] << "\"}";
        EXPECT_EQ(readings[i].payload, expected.str());
        EXPECT_EQ(readings[i].topic, "vellicor/plant-a/COM5/1/reading");
        sawGap = sawGap || f[7] == "no_response";
    }
    EXPECT_TRUE(sawGap);
    // The last step acknowledged everything, so the cursor stands on the last row.
    EXPECT_EQ(pump.Cursor().seq, lines.size());
}

}  // namespace
}  // namespace vellicor::service
