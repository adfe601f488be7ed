/*
 * Builds the monitor's application object and dialog on a headless session with a simulated serial
 * line, then drives them through the dialog's controls and reads back texts and the log file. The
 * session and line last as long as the testbed, while BuildApplication and TearDownApplication
 * create and remove the application on top of them, which lets Restart run a second application
 * against the same line and clock.
 */
#include "tests/support/MonitorTestbed.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "app/ProgramContext.h"
#include "app/Timestamp.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "protocol/ModbusMaster.h"
#include "resources/ControlIds.h"
#include "tests/support/TempDirectory.h"

namespace vellicor::testing {

namespace {

constexpr int kPortList = IDC_PORT_LIST;
constexpr int kOpenButton = IDC_OPEN_PORT;
constexpr int kAddressField = IDC_ADDRESS;
constexpr int kReadButton = IDC_READ_DATA;
constexpr int kStopButton = IDC_STOP_READING;

}  // namespace

TemporaryCurrentDirectory::TemporaryCurrentDirectory()
    : previous_(std::filesystem::current_path()) {
    path_ = test_support::CreateUniqueDirectory("vellicor-test");
    std::filesystem::current_path(path_);
}

TemporaryCurrentDirectory::~TemporaryCurrentDirectory() {
    // The directory is left before it is removed. Errors go to a variable because an exception
    // leaving a destructor would end the program.
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

MonitorTestbed::MonitorTestbed() : MonitorTestbed(Options{}) {}

// The line is built on the session and the application comes last; the destructor goes in reverse.
MonitorTestbed::MonitorTestbed(Options options) : options_(std::move(options)) {
    session_ = std::make_unique<platform::headless::Session>();
    line_ = std::make_unique<SimulatedLine>(*session_);
    for (std::uint32_t com : options_.comNumbers) {
        line_->AddPort(com);
    }
    for (std::uint32_t com : options_.transmitters) {
        line_->AttachTransmitter(com);
    }
    BuildApplication();
}

MonitorTestbed::~MonitorTestbed() {
    TearDownApplication();
    line_.reset();
    session_.reset();
}

void MonitorTestbed::BuildApplication() {
    app_ = std::make_unique<CVellicorApp>();
    // The program-wide records at their start values, the application as the protocol's context.
    context_ = std::make_unique<ProgramContext>(ProgramParts{.protocol = app_.get()});
    app_->master = new CModbusMaster();
    dlg_ = std::make_unique<CVellicorDlg>();
    app_->m_pMainWnd = dlg_.get();
    app_->master->ownerWindow = dlg_.get();
    // Both lists follow the order of comNumbers, so with ports 1 and 3 index 1 is COM3, and
    // OpenPort can look up the station table by list index.
    for (std::uint32_t com : options_.comNumbers) {
        app_->stationTables.emplace_back().portNumber = static_cast<std::uint8_t>(com);
        app_->master->AppendPortRecord(static_cast<std::uint8_t>(com));
    }
    if (options_.createWindow && !CreateWindow()) {
        throw std::runtime_error("the main window could not be created");
    }
}

void MonitorTestbed::TearDownApplication() {
    // app_ is empty after a teardown, so a repeated call does nothing.
    if (!app_) {
        return;
    }
    session_->Settle();
    if (dlg_ && dlg_->IsCreated()) {
        dlg_->DestroyWindow();
    }
    // The ports end their threads; nothing may reach the window any more.
    app_->master->ownerWindow = nullptr;
    delete app_->master;
    app_->master = nullptr;
    app_->m_pMainWnd = nullptr;
    dlg_.reset();
    context_.reset();
    app_.reset();
}

bool MonitorTestbed::CreateWindow() {
    return session_->Create(*dlg_);
}

bool MonitorTestbed::OpenPort(int listIndex) {
    if (session_->ComboSelection(*dlg_, kPortList) != listIndex &&
        !session_->SelectComboItem(*dlg_, kPortList, listIndex)) {
        return false;
    }
    if (!session_->Click(*dlg_, kOpenButton)) {
        return false;
    }
    // A click that went through does not prove the port opened, so the station's own flag decides.
    return App().stationTables[static_cast<std::size_t>(listIndex)].portOpen == 1;
}

bool MonitorTestbed::StartReading(const std::u16string& address) {
    return session_->Type(*dlg_, kAddressField, address) && session_->Click(*dlg_, kReadButton);
}

bool MonitorTestbed::StopReading() {
    return session_->Click(*dlg_, kStopButton);
}

std::u16string MonitorTestbed::Text(int id) const {
    return session_->Text(*dlg_, id);
}

std::filesystem::path MonitorTestbed::LogPath() const {
    return Directory() / "RevData" / "No.1.txt";
}

bool MonitorTestbed::LogExists() const {
    return std::filesystem::exists(LogPath());
}

// A missing file gives an empty string, so LogExists is needed to tell it from an empty log.
std::string MonitorTestbed::LogBytes() const {
    std::ifstream file(LogPath(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::u16string MonitorTestbed::LogText() const {
    return DecodeUtf16Le(LogBytes());
}

void MonitorTestbed::Restart() {
    TearDownApplication();
    BuildApplication();
}

std::u16string ClockTextAt(VirtualTime t) {
    // Whole seconds only: 1999 ms counts as 1 s.
    return FormatTimestamp(platform::headless::kStartEpochSeconds + t.count() / 1000);
}

std::u16string DecodeUtf16Le(const std::string& bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The casts to unsigned char stop a byte such as 0xE9 from being sign-extended into the
        // other half. Low byte first: 41 00 gives 0x0041. A lone last byte is dropped.
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

}  // namespace vellicor::testing
