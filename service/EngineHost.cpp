/*
 * Runs the monitor's dialog on a headless session and drives it through its own controls. Start
 * builds the application, the context, the Modbus master and the dialog, then selects and opens
 * the port, registers the addresses and starts the reading. A failure at any step returns a reason
 * and leaves what was built for Stop, which the destructor also calls. Stop takes the parts down
 * in dependency order. Message boxes gather in the session until TakeBoxTexts collects them.
 */
#include "service/EngineHost.h"

#include <new>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/EngineState.h"
#include "platform/TextFunctions.h"
#include "protocol/ModbusMaster.h"
#include "protocol/TransmitterRequests.h"
#include "resources/ControlIds.h"
#include "serial/SerialPortEnumeration.h"

namespace vellicor::service {

// The session exists from construction to destruction, so Session() is valid before Start and
// after Stop.
EngineHost::EngineHost()
    : session_(std::make_unique<platform::headless::Session>(
          platform::headless::Session::Clock::System)) {}

EngineHost::~EngineHost() {
    Stop();
}

// addresses must not be empty, since its first entry is typed into the window.
bool EngineHost::Start(int comNumber, const std::vector<int>& addresses, std::string& error) {
    // The context holds a pointer to the application, so an old one has to go before app_ is
    // replaced.
    context_.reset();
    app_ = std::make_unique<CVellicorApp>();
    // The records at their start values, the application as the protocol's context.
    context_ = std::make_unique<ProgramContext>(ProgramParts{.protocol = app_.get()});
    // Held by a raw pointer in the application; Stop deletes it.
    app_->master = new (std::nothrow) CModbusMaster();
    if (app_->master == nullptr) {
        error = "out of memory";
        return false;
    }
    dlg_ = std::make_unique<CVellicorDlg>();
    app_->m_pMainWnd = dlg_.get();
    app_->master->ownerWindow = dlg_.get();
    try {
        app_->BuildStationTables();
    } catch (const SerialEnumerationError& failure) {
        error = Utf16ToUtf8(failure.Message());
        return false;
    }
    if (!session_->Create(*dlg_)) {
        error = "the main window could not be made";
        return false;
    }
    // Nobody sees this window's clock: its tick each second would only wake the service.
    dlg_->KillTimer(CLOCK_TIMER_ID);
    const std::u16string portName = u"COM" + Utf8ToUtf16(std::to_string(comNumber));
    const std::vector<std::u16string> ports = session_->ComboItems(*dlg_, IDC_PORT_LIST);
    int index = -1;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // The whole text must match, so COM1 is not taken for COM10.
        if (ports[i] == portName) {
            index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        error = Utf16ToUtf8(portName) + " is not a serial port of this machine";
        return false;
    }
    if (session_->ComboSelection(*dlg_, IDC_PORT_LIST) != index) {
        session_->SelectComboItem(*dlg_, IDC_PORT_LIST, index);
    }
    // The station table's index is looked up separately from the list's; it equals the table count
    // when no table has this port.
    std::size_t table = 0;
    while (table < app_->stationTables.size() &&
           app_->stationTables[table].portNumber != comNumber) {
        ++table;
    }
    // The order of the tests matters: the click comes first so that the port is tried, and the
    // bounds test precedes the indexing. Success is read from portOpen, because a click that went
    // through does not mean the port opened.
    if (!session_->Click(*dlg_, IDC_OPEN_PORT) || table == app_->stationTables.size() ||
        app_->stationTables[table].portOpen != 1) {
        error = Utf16ToUtf8(portName) + " cannot be opened";
        // Taking the boxes also clears them, so a text that explains this failure is not reported
        // a second time.
        for (const std::string& box : TakeBoxTexts()) {
            error += ": " + box;
        }
        return false;
    }
    // Every address is registered in the port's station table, in the order given; the first is
    // typed to start the reading, and the sequencer polls them all in turn.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // Table index and address are narrowed to one byte, so both must lie in 0 to 255.
        RecordStationAddress(static_cast<std::uint8_t>(table),
                             static_cast<std::uint8_t>(addresses[i]));
    }
    if (!session_->Type(*dlg_, IDC_ADDRESS, Utf8ToUtf16(std::to_string(addresses.front()))) ||
        !session_->Click(*dlg_, IDC_READ_DATA)) {
        error = "the reading could not be started";
        return false;
    }
    return true;
}

// Does nothing before Start has made the application, or on a second call.
void EngineHost::Stop() {
    if (stopped_ || !app_) {
        return;
    }
    stopped_ = true;
    if (dlg_ && dlg_->IsCreated()) {
        session_->Click(*dlg_, IDC_STOP_READING);
        // Escape ends the window as it ends the monitor's: the records' last write included.
        session_->PressEscape(*dlg_);
        session_->Settle();
        dlg_->DestroyWindow();
    }
    if (app_->master != nullptr) {
        // The master's link to the window is cut before the master is deleted, and both happen
        // while the dialog object still exists.
        app_->master->ownerWindow = nullptr;
        delete app_->master;
        app_->master = nullptr;
    }
    app_->m_pMainWnd = nullptr;
    // The dialog goes first and the application last, because the context still points to the
    // application.
    dlg_.reset();
    context_.reset();
    app_.reset();
}

std::vector<std::string> EngineHost::TakeBoxTexts() {
    std::vector<std::string> texts;
    for (const platform::headless::RecordedBox& box : session_->Boxes()) {
        std::string text = Utf16ToUtf8(box.text);
        for (char& c : text) {
            // Each CR and LF becomes a space, so a CRLF leaves two and every box stays one line.
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        texts.push_back(std::move(text));
    }
    session_->ClearBoxes();
    return texts;
}

}  // namespace vellicor::service
