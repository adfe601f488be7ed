/*
 * Runs the main window for the length of the program and keeps the list of usable serial ports.
 * InitInstance creates the master first, then fills the station tables from the enumeration, and
 * only then runs the window, which builds its port list from those tables. Ports are afterwards
 * opened and closed by their position in the tables, with the master doing the work and the table
 * remembering the outcome.
 */
#include "app/VellicorApp.h"

#include <new>

#include "app/VellicorDlg.h"
#include "platform/MessageBox.h"
#include "platform/TextFunctions.h"
#include "protocol/ModbusMaster.h"
#include "serial/PortTable.h"
#include "serial/SerialPortEnumeration.h"

namespace {

constexpr int kNoComPort = 256;
constexpr int kFirstComNumber = 1;
constexpr int kLastComNumber = 255;

}  // namespace

BOOL CVellicorApp::InitInstance() {
    INITCOMMONCONTROLSEX controls;
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&controls);

    CWinApp::InitInstance();
    AfxEnableControlContainer();
    SetRegistryKey(u"应用程序向导生成的本地应用程序");

    stationTables.clear();
    // Without a master the window still runs; every part that needs one finds it null.
    master = new (std::nothrow) CModbusMaster();

    CVellicorDlg window;
    m_pMainWnd = &window;
    if (master != nullptr) {
        master->ownerWindow = &window;
    }

    try {
        BuildStationTables();
    } catch (const SerialEnumerationError& error) {
        // The enumeration failed before any table was added: the program goes on without ports.
        ShowMessageBox(nullptr, error.Message(), AppName());
    }

    window.DoModal();

    // The window object goes with this scope; the master and the port threads outlive it.
    m_pMainWnd = nullptr;
    if (master != nullptr) {
        master->ownerWindow = nullptr;
    }
    return FALSE;
}

void CVellicorApp::BuildStationTables() {
    std::vector<SSerInfo> ports;
    EnumerateSerialPorts(ports);
    for (const SSerInfo& info : ports) {
        const int number = ParseComPortNumber(info.friendlyName);
        // The number is kept in eight bits, so 255 is the largest that survives the casts below.
        // "COM0" and "COM300" are skipped here, and so is a text without the prefix, which parses
        // to 256.
        if (number < kFirstComNumber || number > kLastComNumber) {
            continue;
        }
        // A number enumerated twice gets one table and one port record, from its first appearance.
        bool known = false;
        for (const KVRSysConnectionInfo& table : stationTables) {
            known = known || table.portNumber == number;
        }
        if (known) {
            continue;
        }
        stationTables.emplace_back().portNumber = static_cast<std::uint8_t>(number);
        if (master != nullptr) {
            master->AppendPortRecord(static_cast<std::uint8_t>(number));
        }
    }
}

int CVellicorApp::OpenPortByIndex(std::uint8_t index) {
    if (index >= stationTables.size() || master == nullptr) {
        return 1;
    }
    KVRSysConnectionInfo& table = stationTables[index];
    const int result = master->StartPort(table.portNumber, table.portOpen);
    // The flag changes only on success, so a failed start leaves the table as it was.
    if (result == 0) {
        table.portOpen = 1;
    }
    return result;
}

int CVellicorApp::ClosePortByIndex(std::uint8_t index) {
    if (index >= stationTables.size() || master == nullptr) {
        return 1;
    }
    KVRSysConnectionInfo& table = stationTables[index];
    const int result = master->StopPort(table.portNumber);
    if (result == 0) {
        table.portOpen = 0;
    }
    return result;
}

int ParseComPortNumber(const std::u16string& text) {
    // At most three characters are compared, so an empty or shorter text is simply unequal.
    // "COM12" leaves "12" for _wtoi.
    if (text.compare(0, 3, u"COM") != 0) {
        return kNoComPort;
    }
    return _wtoi(text.substr(3));
}

CVellicorApp* GetVellicorApp() {
    return dynamic_cast<CVellicorApp*>(AfxGetApp());
}
