// The port and address the main window remembers between runs, and those of the command line:
// the fields are filled in at start, nothing is opened.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/OperatorSettings.h"
#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "platform/headless/Session.h"
#include "protocol/ModbusMaster.h"
#include "resources/ControlIds.h"
#include "tests/support/TempDirectory.h"

namespace {

using platform::headless::Session;
using vellicor::OperatorChoices;
using vellicor::OperatorSettingsFile;
using vellicor::test_support::TempDirectory;

// Binary mode keeps the bytes as they were written, line ends included. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before a run reads it. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// One run of the program: its application object, master and main window on ports 1, 4 and 7.
struct ProgramRun {
    // Prepares a run without creating the window. Settings and command-line choices have to be in
    // place before Start, because the window fills in its fields while it is created.
    explicit ProgramRun(const std::filesystem::path& settingsFile, OperatorChoices given = {}) {
        app.master = &master;
        master.ownerWindow = &dlg;
        for (int n : {1, 4, 7}) {
            app.stationTables.emplace_back().portNumber = static_cast<std::uint8_t>(n);
        }
        app.settings = OperatorSettingsFile(settingsFile);
        app.commandLineChoices = std::move(given);
    }
    // Runs before the members are destroyed, so the window goes while the master and application
    // it uses still exist.
    ~ProgramRun() {
        dlg.DestroyWindow();
        master.ownerWindow = nullptr;
    }
    bool Start() {
        // Standard error is captured during creation alone. A test that expects a message later
        // has to start its own capture.
        testing::internal::CaptureStderr();
        const bool created = session.Create(dlg);
        err = testing::internal::GetCapturedStderr();
        return created;
    }
    // As the operator finds the window: the chosen port, the address, and whether the port is
    // still closed with only "打开" to press.
    void ExpectFields(const std::u16string& port, const std::u16string& address) {
        EXPECT_EQ(session.Text(dlg, IDC_PORT_LIST), port);
        EXPECT_EQ(session.Text(dlg, IDC_ADDRESS), address);
        EXPECT_TRUE(session.IsEnabled(dlg, IDC_OPEN_PORT));
        EXPECT_FALSE(session.IsEnabled(dlg, IDC_READ_DATA));
        for (const KVRSysConnectionInfo& table : app.stationTables) {
            // The port number is a byte, which a stream would print as a character; the cast
            // prints it as a number.
            EXPECT_EQ(table.portOpen, 0) << int(table.portNumber);
        }
    }

    Session session;
    CVellicorApp app;
    CModbusMaster master;
    CVellicorDlg dlg;
    // The program-wide records at their start values, the application as the protocol's context.
    vellicor::ProgramContext context{{.protocol = &app}};
    std::string err;
};

class RememberedChoicesTest : public ::testing::Test {
  protected:
    TempDirectory config{"vellicor-settings"};
    // Relies on config being declared first, since members are initialised in that order. The
    // "vellicor" folder is not made here, so the first save has to create it.
    std::filesystem::path file = config.Path() / "vellicor" / "settings.ini";
};

TEST_F(RememberedChoicesTest, TheNextRunStartsWithThePortAndAddressChosenLast) {
    {
        // The block ends the first run completely before the second starts, so the file is all
        // that passes between them.
        ProgramRun first(file);
        ASSERT_TRUE(first.Start());
        first.ExpectFields(u"COM1", u"");
        // Index 2 in the ports 1, 4 and 7 is COM7.
        ASSERT_TRUE(first.session.SelectComboItem(first.dlg, IDC_PORT_LIST, 2));
        ASSERT_TRUE(first.session.Type(first.dlg, IDC_ADDRESS, u"1"));
        // Type replaces the whole field, so the address becomes 12 and not 112. The two texts
        // follow each other as an operator's keystrokes would, and the later one must win in the
        // file.
        ASSERT_TRUE(first.session.Type(first.dlg, IDC_ADDRESS, u"12"));
    }
    EXPECT_EQ(ReadFile(file),
              "# vellicor: the last chosen port and slave address\nport=COM7\naddress=12\n");

    ProgramRun second(file);
    ASSERT_TRUE(second.Start());
    second.ExpectFields(u"COM7", u"12");
    EXPECT_EQ(second.dlg.CurrentPortIndex, 2);
    EXPECT_EQ(second.err, "");
}

TEST_F(RememberedChoicesTest, AMissingFileOrAPortThatIsGoneStartsAsUsual) {
    {
        ProgramRun none(file);
        ASSERT_TRUE(none.Start());
        none.ExpectFields(u"COM1", u"");
        EXPECT_EQ(none.err, "");
    }
    WriteFile(file, "port=COM9\naddress=5\n");
    ProgramRun gone(file);
    ASSERT_TRUE(gone.Start());
    // COM9 is not among 1, 4 and 7, so the first port is chosen without a message, while the
    // remembered address still counts.
    gone.ExpectFields(u"COM1", u"5");
    EXPECT_EQ(gone.err, "");
}

TEST_F(RememberedChoicesTest, ADamagedFileIsPassedOverWithOneLineOnStandardError) {
    // One bad line spoils the whole file: in the first text the valid COM7 and 12 are not used
    // either. The others have ports outside 1 to 255, a device path, a control character and bytes
    // that are not UTF-8. The last is a mere comment by content, so its length is what counts.
    const std::string damaged[] = {
        "port=COM7\naddress=12\ngarbage\n",
        "port=COM0\n",
        "port=COM256\n",
        "port=/dev/ttyS0\n",
        "address=1\x01\n",
        "address=\xff\xfe\n",
        std::string(5000, '#'),
    };
    for (const std::string& bytes : damaged) {
        // Cut to 40 bytes, so that the text of 5000 characters does not flood a failure message.
        SCOPED_TRACE(bytes.substr(0, 40));
        // Also replaces the sound file that the previous turn left behind.
        WriteFile(file, bytes);
        ProgramRun run(file);
        ASSERT_TRUE(run.Start());
        run.ExpectFields(u"COM1", u"");
        EXPECT_EQ(run.err, "vellicor: " + file.string() +
                               " is damaged and is passed over: the port and address start "
                               "empty, and the file is written anew when they are chosen\n");
        // The next choice writes a sound file over it.
        ASSERT_TRUE(run.session.Type(run.dlg, IDC_ADDRESS, u"3"));
        // The operator typed just the address, yet COM1 is written too: a save stores both fields
        // as they stand.
        EXPECT_EQ(ReadFile(file),
                  "# vellicor: the last chosen port and slave address\nport=COM1\naddress=3\n");
    }
}

TEST_F(RememberedChoicesTest, TheCommandLineTakesPrecedenceAndAPortNotListedChoosesNone) {
    WriteFile(file, "port=COM7\naddress=12\n");
    {
        ProgramRun run(file, OperatorChoices{4, u"9"});
        ASSERT_TRUE(run.Start());
        run.ExpectFields(u"COM4", u"9");
    }
    {
        // An address alone keeps the remembered port.
        ProgramRun run(file, OperatorChoices{0, u"9"});
        ASSERT_TRUE(run.Start());
        // Port number 0 means that none was given, so COM7 from the file stands while 9 replaces
        // the remembered 12.
        run.ExpectFields(u"COM7", u"9");
    }
    ProgramRun missing(file, OperatorChoices{5, u"9"});
    ASSERT_TRUE(missing.Start());
    // A port asked for by command line but not listed leaves the selection empty. Neither the
    // remembered COM7 nor the first port steps in, so no other port is opened by mistake.
    EXPECT_EQ(missing.session.ComboSelection(missing.dlg, IDC_PORT_LIST), CB_ERR);
    EXPECT_EQ(missing.err, "vellicor: COM5 is not among the ports: none is chosen\n");
    // "打开" then opens nothing, and --read's "读取数据" cannot be pressed.
    ASSERT_TRUE(missing.session.Click(missing.dlg, IDC_OPEN_PORT));
    for (const KVRSysConnectionInfo& table : missing.app.stationTables) {
        EXPECT_EQ(table.portOpen, 0);
    }
    EXPECT_FALSE(missing.session.IsEnabled(missing.dlg, IDC_READ_DATA));
    // What the command line gave is not remembered; what the operator chooses is.
    EXPECT_EQ(ReadFile(file), "port=COM7\naddress=12\n");
}

TEST_F(RememberedChoicesTest, AFileThatCannotBeWrittenIsToldOnce) {
    // The config folder is a file: nothing can be created below it.
    WriteFile(config.Path() / "blocked", "");
    ProgramRun run(config.Path() / "blocked" / "vellicor" / "settings.ini");
    ASSERT_TRUE(run.Start());
    // Start has ended its own capture by now; Google Test allows one capture of standard error at
    // a time.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(run.session.Type(run.dlg, IDC_ADDRESS, u"1"));
    // The second text makes the save fail again, which must not bring a second message.
    ASSERT_TRUE(run.session.Type(run.dlg, IDC_ADDRESS, u"12"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("vellicor: cannot remember the port and address in "), 0u) << err;
    // The first line break is the last character, so there is exactly one line. An empty text
    // would pass here, since npos equals 0 - 1, but the check above rules it out.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(run.session.Text(run.dlg, IDC_ADDRESS), u"12");
}

TEST(OperatorSettingsText, ReadsWhatItWritesAndPassesOverLaterKeys) {
    // Both values are the highest permitted, so the round trip covers the upper limits.
    const OperatorChoices choices{255, u"247"};
    EXPECT_EQ(vellicor::ParseOperatorSettings(vellicor::FormatOperatorSettings(choices)), choices);
    // Windows line ends, blank lines, comments and spaces around "=" are accepted. An unknown key
    // is skipped, unlike a line without "=", which makes the file damaged.
    EXPECT_EQ(vellicor::ParseOperatorSettings("\r\n# note\r\nport = COM3\r\ntheme=dark\r\n"),
              (OperatorChoices{3, u""}));
    // An empty text is sound and means that nothing was chosen.
    EXPECT_EQ(vellicor::ParseOperatorSettings(""), OperatorChoices{});
}

}  // namespace
