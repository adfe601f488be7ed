// The program against a real broker: mosquitto with TLS, passwords and an ACL; the simulator
// with three transmitters on a pseudo-terminal; a subscriber that must see every row of the
// record, in order, with the record's values, through a restart of the broker and a SIGKILL of
// the service. Then the refusals: a wrong password, plain text to another host, a bad file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/RecordJournal.h"
#include "tests/service/TestBroker.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDirectory.h"

namespace vellicor::service {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::ChildSetup;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TestBroker;

// A file that cannot be opened gives an empty string, not an error, so RecordRows sees no rows
// when the record does not exist yet. Binary mode keeps the \r\n that it splits on.
std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before a child process is started to read it. Existing content is replaced.
void Write(const std::filesystem::path& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
}

// Counts without overlap: "aa" is found once in "aaa". The piece must not be empty, or the search
// would never move forward.
int Count(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size())) {
        ++n;
    }
    return n;
}

// Waits until the program's standard error holds `text`.
bool WaitForText(ChildProcess& process, const std::string& text, std::chrono::seconds within) {
    // The text is looked for before the clock is checked, so text that is already there succeeds
    // at once. The whole error output is searched on each pass, so a line printed before the call
    // counts too.
    const auto end = std::chrono::steady_clock::now() + within;
    while (process.Err().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Gives each test its own directory tree. The simulator and the service find each other through
// devices_: one gets it as an argument, the other through its environment. data_ is only named
// here, not created.
class ServiceProgramTest : public ::testing::Test {
  protected:
    ServiceProgramTest()
        : root_("vellicor-service"),
          devices_(root_.Path() / "devices"),
          data_(root_.Path() / "data") {
        std::filesystem::create_directories(devices_);
    }

    std::string Config(const std::string& brokerPart) const {
        return "site = \"plant-a\"\nport = \"COM5\"\naddresses = [1, 2, 3]\ndata_dir = \"" +
               data_.string() + "\"\n[broker]\n" + brokerPart;
    }

    // The name is the same on each call, so a later configuration overwrites the earlier one. The
    // service's error messages carry this name.
    std::filesystem::path WriteConfig(const std::string& text) {
        const std::filesystem::path file = root_.Path() / "COM5.toml";
        Write(file, text);
        return file;
    }

    // Options come before the configuration file on the command line. The process is started but
    // not waited for; the caller has to watch its output or its exit.
    std::unique_ptr<ChildProcess> RunService(const std::filesystem::path& config,
                                             const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = more;
        args.push_back(config.string());
        ChildSetup setup;
        setup.environment = {"VELLICOR_DOSDEVICES=" + devices_.string()};
        return std::make_unique<ChildProcess>(VELLICOR_SERVICE_PATH, args, setup);
    }

    std::unique_ptr<ChildProcess> StartSimulator() {
        auto sim = std::make_unique<ChildProcess>(
            VELLICOR_SIM_PATH, std::vector<std::string>{"--dosdevices", devices_.string(), "--port",
                                                        "5", "--address", "1,2,3"});
        // Waiting for this line makes sure the port is there before the service starts, since the
        // service ends with status 1 when it finds no such port. EXPECT is used because ASSERT can
        // return only from a void function.
        EXPECT_TRUE(sim->WaitForLine("vellicor-sim: COM5 ->", 5s)) << sim->Err();
        return sim;
    }

    // Besides building the [broker] text it writes the credentials file with the right password. A
    // test that wants a wrong password must overwrite that file after this call, not before.
    std::string SecureBroker(const TestBroker& broker) {
        Write(root_.Path() / "credentials",
              std::string(TestBroker::kServiceUser) + ":" + TestBroker::kServicePassword + "\n");
        return "host = \"127.0.0.1\"\nport = " + std::to_string(broker.Port()) +
               "\ntls = true\nca_file = \"" + broker.CaFile().string() +
               "\"\ncredentials_file = \"" + (root_.Path() / "credentials").string() + "\"\n";
    }

    // Must stay declared ahead of the two paths: members are initialised in order of declaration,
    // and both paths are built from it.
    test_support::TempDirectory root_;
    std::filesystem::path devices_;
    std::filesystem::path data_;
};

// The record's rows (without the header).
std::vector<std::string> RecordRows(const std::filesystem::path& file) {
    const std::string text = ReadAll(file);
    std::vector<std::string> rows;
    // The first \r\n ends the header. Without it the header itself is incomplete and there are no
    // rows to return.
    std::size_t start = text.find("\r\n");
    if (start == std::string::npos) {
        return rows;
    }
    for (start += 2; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        // A last row without its \r\n is still being written and is not counted. For "h\r\na\r\nb"
        // the loop starts at 3, takes "a", moves to 6, finds no further \r\n and stops with one
        // row.
        if (end == std::string::npos) {
            break;
        }
        rows.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return rows;
}

// Builds the JSON from the text of the CSV fields without converting the numbers, so the
// comparison is digit for digit, as is the order of the keys. The row must have at least eight
// fields.
std::string ExpectedPayload(std::size_t seq, const std::string& row) {
    const std::vector<std::string> f = SplitCsvLine(row);
    // An empty field is a value that was not measured or not computed; in the JSON it has to be
    // null, since nothing between the colon and the comma would not be valid.
    auto number = [](const std::string& v) { return v.empty() ? std::string("null") : v; };
    std::ostringstream out;
    out << "{\"seq\":" << seq << ",\"time\":\"" << f[0] << "\",\"port\":\"" << f[1]
        << "\",\"address\":" << f[2] << ",\"p20_bara\":" << number(f[3])
        << ",\"temperature_c\":" << number(f[4]) << ",\"pressure_bara\":" << number(f[5])
        << ",\"density_kg_m3\":" << number(f[6]) << ",\"status\":\"" << f[7] << "\"}";
    return out.str();
}

// One message as the subscriber printed it, with its sequence number taken out of the payload.
struct Reading {
    std::string topic;
    std::size_t seq = 0;
    std::string payload;
};

// "topic payload" lines of mosquitto_sub -v: the readings, in the order they came.
std::vector<Reading> Readings(const std::string& out) {
    std::vector<Reading> readings;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t blank = line.find(' ');
        // Status and alarm messages arrive in the same output and are dropped here, as are lines
        // without a blank. Only the first blank separates topic and payload, so later ones stay in
        // the payload.
        if (blank == std::string::npos || !line.substr(0, blank).ends_with("/reading")) {
            continue;
        }
        Reading r;
        r.topic = line.substr(0, blank);
        r.payload = line.substr(blank + 1);
        // Relies on seq being the first key: in {"seq":12,"time":... the text after the first
        // colon begins with 12, and std::stoul stops at the comma. It throws if no number stands
        // there.
        r.seq = std::stoul(r.payload.substr(r.payload.find(':') + 1));
        readings.push_back(r);
    }
    return readings;
}

TEST_F(ServiceProgramTest, EveryRowReachesTheBrokerInOrderThroughRestartsAndAKill) {
    TestBroker broker(root_.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    auto sim = StartSimulator();
    // A persistent session (QoS 1, fixed id): what arrives while it is away waits for it.
    const std::vector<std::string> subscribe{"-h",       "127.0.0.1",
                                             "-p",       std::to_string(broker.Port()),
                                             "--cafile", broker.CaFile().string(),
                                             "-u",       TestBroker::kWatcherUser,
                                             "-P",       TestBroker::kWatcherPassword,
                                             "-t",       "vellicor/#",
                                             "-v",       "-q",
                                             "1",        "-c",
                                             "-i",       "historian"};
    // The -v option prints the topic before the payload, which Readings depends on. The topic
    // filter also takes in the status and alarm messages checked below.
    auto subscriber = std::make_unique<ChildProcess>("mosquitto_sub", subscribe);
    // The subscription has to be in place before the service publishes. A reading sent earlier
    // would not be queued for this client, and the check that starts at row 1 would fail.
    std::this_thread::sleep_for(300ms);

    const auto config = WriteConfig(Config(SecureBroker(broker)));
    auto service = RunService(config);
    // Counts messages since the start of the test, repeats included, and not distinct rows.
    // Whether rows are missing is settled only by the checks at the end. The count is taken once
    // more after the deadline, so a last-moment arrival still counts.
    auto waitForReadings = [&](std::size_t count, std::chrono::seconds within) {
        const auto end = std::chrono::steady_clock::now() + within;
        while (Readings(subscriber->Out()).size() < count &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(100ms);
        }
        return Readings(subscriber->Out()).size() >= count;
    };
    ASSERT_TRUE(waitForReadings(3, 30s)) << service->Err() << subscriber->Err();
    EXPECT_THAT(subscriber->Out(), HasSubstr("vellicor/plant-a/COM5/status online"));
    EXPECT_THAT(subscriber->Out(), HasSubstr("vellicor/plant-a/COM5/2/alarm {\"active\":false"));

    // The broker goes away for a while; the rows wait in the record.
    broker.Stop();
    std::this_thread::sleep_for(8s);
    // Taken before the broker is back. It covers all rows since the start, not just those of the
    // outage, and so can be compared directly with the running total of messages.
    const std::size_t recordedDuringOutage =
        RecordRows(data_ / "RevData" / "measurements.csv").size();
    ASSERT_TRUE(broker.Start()) << broker.Log();
    // The subscriber's own reconnection takes a moment; its session kept what came meanwhile.
    ASSERT_TRUE(waitForReadings(recordedDuringOutage, 40s)) << service->Err() << subscriber->Err();

    // Killed without warning, then started again.
    service->Signal(SIGKILL);
    // SIGKILL cannot be caught, so the service gets no chance to save anything on the way out. The
    // old process must be gone before a new one opens the same port and data directory.
    service->Wait(5s);
    std::this_thread::sleep_for(3s);
    service = RunService(config);
    // The target is three messages more than the rows recorded so far, so the restarted service
    // must send something and not just leave the old messages standing.
    const std::size_t before = RecordRows(data_ / "RevData" / "measurements.csv").size();
    ASSERT_TRUE(waitForReadings(before + 3, 40s)) << service->Err();

    service->Signal(SIGTERM);
    // The record can be compared with the messages only after the service has exited, because
    // until then it may still grow.
    ASSERT_EQ(service->Wait(10s), 0) << service->Err();
    // Gives the last messages time to travel from the broker to the subscriber's output.
    std::this_thread::sleep_for(500ms);
    EXPECT_THAT(subscriber->Out(), HasSubstr("vellicor/plant-a/COM5/status offline"));
    EXPECT_THAT(service->Err(), Not(HasSubstr(TestBroker::kServicePassword)));

    // Every row of the record, once at least, with its values; a repeat only goes back to rows
    // after what the broker had acknowledged, and the first sight of each row is in order.
    const std::vector<std::string> rows = RecordRows(data_ / "RevData" / "measurements.csv");
    const std::vector<Reading> readings = Readings(subscriber->Out());
    std::map<std::size_t, int> seen;
    std::size_t highest = 0;
    for (const Reading& r : readings) {
        // Sequence numbers start at 1, so row n of the record is rows[n - 1]. Both bounds are
        // asserted before the index is used, since a number outside them would read beyond the
        // vector.
        ASSERT_GE(r.seq, 1u);
        ASSERT_LE(r.seq, rows.size());
        EXPECT_EQ(r.payload, ExpectedPayload(r.seq, rows[r.seq - 1]));
        const std::vector<std::string> f = SplitCsvLine(rows[r.seq - 1]);
        EXPECT_EQ(r.topic, "vellicor/plant-a/COM5/" + f[2] + "/reading");
        // Order is checked only on the first sight of a row. Arrivals 1, 2, 3, 2, 3, 4 pass,
        // because the second 2 and 3 are repeats; arrivals 1, 3 fail at 3, where 2 was due.
        if (seen[r.seq]++ == 0) {
            EXPECT_EQ(r.seq, highest + 1) << "row " << r.seq << " came before row " << highest + 1;
            highest = std::max(highest, r.seq);
        }
    }
    // Together with the order check this proves completeness: first sights rise by one from 1, so
    // reaching the last row means none was skipped.
    EXPECT_EQ(highest, rows.size());
    int duplicates = 0;
    std::map<std::string, int> perAddress;
    for (const auto& [seq, times] : seen) {
        // A row seen three times adds 2. The sum is printed and not asserted, because QoS 1
        // delivers at least once and the number of repeats depends on when the kill and the outage
        // hit.
        duplicates += times - 1;
        ++perAddress[SplitCsvLine(rows[seq - 1])[2]];
    }
    EXPECT_EQ(perAddress.size(), 3u);
    std::printf("rows %zu, messages %zu, duplicates %d\n", rows.size(), readings.size(),
                duplicates);
}

TEST_F(ServiceProgramTest, AWrongPasswordIsSaidClearlyAndRetriedWithAGrowingPause) {
    TestBroker broker(root_.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    auto sim = StartSimulator();
    std::string brokerPart = SecureBroker(broker);
    // Replaces the right password that SecureBroker has just written, so the broker is reached
    // over valid TLS and only the login fails.
    Write(root_.Path() / "credentials", std::string(TestBroker::kServiceUser) + ":wrong\n");
    auto service = RunService(WriteConfig(Config(brokerPart)));
    // Refused at once, after 1 s and after 2 s more; the fourth try waits 4 s.
    ASSERT_TRUE(WaitForText(*service, "trying again in 4 s", 30s)) << service->Err();
    const std::string refused =
        "the broker refused the connection: Connection Refused: not "
        "authorised.";
    // The tries fall at about 0, 1 and 3 seconds, so three refusals have been logged when the
    // pause of 4 s is announced.
    EXPECT_EQ(Count(service->Err(), refused), 3) << service->Err();
    // Well within the 4 s pause, so a fourth refusal in this time would mean the pause is not
    // kept.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(Count(service->Err(), refused), 3) << "tried again before its pause was over";
    EXPECT_THAT(service->Err(), HasSubstr("trying again in 1 s"));
    EXPECT_THAT(service->Err(), HasSubstr("trying again in 2 s"));
    // "wrong" is the password itself here. No other log text may contain that word either, or this
    // check would fail.
    EXPECT_THAT(service->Err(), Not(HasSubstr("wrong")));
    // The signal arrives while the service is still waiting for its next try, and it must end with
    // status 0 from that state too.
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(10s), 0);
}

TEST_F(ServiceProgramTest, AnUnknownCertificateAuthorityIsATlsErrorAndRetried) {
    TestBroker broker(root_.Path());
    ASSERT_TRUE(broker.Start()) << broker.Log();
    auto sim = StartSimulator();
    // A CA of its own, which did not sign the broker's certificate.
    ASSERT_TRUE(testing::RunCommand("cd '" + root_.Path().string() +
                                    "' && openssl req -x509 -newkey rsa:2048 -nodes -days 2 "
                                    "-subj /CN=other -keyout other.key -out other.pem"));
    std::string brokerPart = SecureBroker(broker);
    // Only the CA path is exchanged; host, port and credentials stay right, so the certificate is
    // the one thing that can stop the connection.
    brokerPart.replace(brokerPart.find(broker.CaFile().string()), broker.CaFile().string().size(),
                       (root_.Path() / "other.pem").string());
    auto service = RunService(WriteConfig(Config(brokerPart)));
    // The pause of 2 s follows the second failure, so seeing it shows that the service tried again
    // and did not give up after the first TLS error.
    EXPECT_TRUE(WaitForText(*service, "trying again in 2 s", 30s)) << service->Err();
    EXPECT_THAT(service->Err(), Not(HasSubstr("connected to the broker")));
    service->Signal(SIGTERM);
    EXPECT_EQ(service->Wait(10s), 0);
}

TEST_F(ServiceProgramTest, ALineThatIsNotThereEndsItWithStatus1) {
    // No simulator: COM5 is not a port of this machine.
    auto service = RunService(WriteConfig(Config("")));
    // An empty [broker] part is valid and uses the defaults, so the missing port decides the
    // outcome. It gives status 1, unlike the 2 for a refused configuration.
    EXPECT_EQ(service->Wait(10s), 1);
    EXPECT_THAT(service->Err(), HasSubstr("COM5 is not a serial port of this machine"));
}

// One configuration that must be turned down, with the text expected on standard error.
struct Refusal {
    const char* name;
    std::string brokerPart;
    std::string message;
};

TEST_F(ServiceProgramTest, RefusedBeforeAnyConnection) {
    const std::vector<Refusal> refusals{
        {"PlainTextToAnotherHost", "host = \"192.0.2.7\"\n",
         "refusing to send readings and credentials in plain text to 192.0.2.7"},
        {"MissingCredentials", "credentials_file = \"/nonexistent/credentials\"\n",
         "the credentials file /nonexistent/credentials cannot be read"},
        {"BadKey", "port = \"high\"\n", "COM5.toml:6: key 'broker.port': must be a whole number"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto config = WriteConfig(Config(r.brokerPart));
        // Each file is tried with --check and as a normal start, so a file that fails the check
        // cannot slip through when the service is really run.
        for (const std::vector<std::string>& more :
             {std::vector<std::string>{"--check"}, std::vector<std::string>{}}) {
            auto service = RunService(config, more);
            EXPECT_EQ(service->Wait(10s), 2);
            EXPECT_THAT(service->Err(), HasSubstr(r.message));
            // A single newline means that the refusal is all that was printed: no second message
            // and no sign of a connection attempt.
            EXPECT_EQ(Count(service->Err(), "\n"), 1) << service->Err();
        }
    }
    // Plain text to another host when the file says so: a warning, and it is accepted.
    auto check = RunService(WriteConfig(Config("host = \"192.0.2.7\"\nallow_plaintext = true\n")),
                            {"--check"});
    EXPECT_EQ(check->Wait(10s), 0) << check->Err();
    // The file named here does not exist, so --help must be answered before the configuration is
    // read. The text goes to standard output, not to the error output.
    auto help = RunService(root_.Path() / "none", {"--help"});
    EXPECT_EQ(help->Wait(10s), 0);
    EXPECT_THAT(help->Out(), HasSubstr("--check FILE"));
}

}  // namespace
}  // namespace vellicor::service
