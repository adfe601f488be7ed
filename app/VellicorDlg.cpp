/*
 * Sets up the main window and routes its messages to their handlers. OnInitDialog binds the
 * controls, gives them their resting state, fills the port list from the application's station
 * tables and lays the start choices over these defaults; its last step puts the line into the idle
 * state. From then on the message map drives everything: clicks, timers and the messages about
 * port bytes and engine steps all arrive as calls on this object.
 */
#include "app/VellicorDlg.h"

#include "app/AboutDlg.h"
#include "app/Timestamp.h"
#include "app/TrendMenu.h"
#include "app/VellicorApp.h"
#include "monitor/EngineState.h"
#include "platform/Resources.h"
#include "platform/TextFunctions.h"
#include "platform/TimeFunctions.h"
#include "platform/WinApp.h"
#include "protocol/LineState.h"
#include "resources/ControlIds.h"
#include "resources/ResourceIds.h"
#include "serial/SerialPort.h"

namespace {

// The four value texts and the ids after them, which no control of this window uses.
constexpr int kFirstValueText = IDC_PRESSURE;
constexpr int kLastValueText = 1025;
constexpr COLORREF kValueTextColor = RGB(3, 82, 157);

}  // namespace

// Port bytes and engine steps come through the same map as the button clicks, so their handlers
// run on the window's thread, one message at a time.
BEGIN_MESSAGE_MAP(CVellicorDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_WM_TIMER()
ON_WM_CTLCOLOR()
ON_BN_CLICKED(IDC_CHANGE_ADDRESS, &CVellicorDlg::OnChangeAddress)
ON_BN_CLICKED(IDC_READ_DATA, &CVellicorDlg::OnReadData)
ON_BN_CLICKED(IDC_STOP_READING, &CVellicorDlg::StopReading)
ON_BN_CLICKED(IDC_OPEN_PORT, &CVellicorDlg::OnOpenPort)
ON_BN_CLICKED(IDC_CLOSE_PORT, &CVellicorDlg::OnClosePort)
ON_CBN_SELCHANGE(IDC_PORT_LIST, &CVellicorDlg::OnPortSelChange)
ON_EN_CHANGE(IDC_ADDRESS, &CVellicorDlg::OnAddressChange)
ON_BN_CLICKED(IDC_SEARCH, &CVellicorDlg::OnSearchAddress)
ON_BN_CLICKED(IDC_STOP, &CVellicorDlg::OnHiddenControl)
ON_BN_CLICKED(IDC_DATA_LIST, &CVellicorDlg::OnHiddenControl)
ON_CBN_SELCHANGE(IDC_HIDDEN_LIST, &CVellicorDlg::OnHiddenControl)
ON_MESSAGE(WM_MODBUS_STEP, &CVellicorDlg::OnModbusStep)
ON_MESSAGE(WM_PORT_BYTE_RECEIVED, &CVellicorDlg::OnPortByteReceived)
ON_MESSAGE(WM_SHOW_VALUES, &CVellicorDlg::OnShowValues)
END_MESSAGE_MAP()

CVellicorDlg::CVellicorDlg(CWnd* parent) : CDialog(IDD, parent) {
    icon = LoadIconResource(resources::IDR_MAINFRAME);
}

CVellicorDlg::~CVellicorDlg() = default;

void CVellicorDlg::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_ADDRESS, addressEdit);
    DDX_Control(dx, IDC_PRESSURE, pressureText);
    DDX_Control(dx, IDC_TEMPERATURE, temperatureText);
    DDX_Control(dx, IDC_DENSITY, densityText);
    DDX_Control(dx, IDC_P20, p20Text);
    DDX_Control(dx, IDC_PORT_LIST, portList);
    DDX_Control(dx, IDC_OPEN_PORT, openButton);
    DDX_Control(dx, IDC_CLOSE_PORT, closeButton);
    DDX_Control(dx, IDC_CHANGE_ADDRESS, changeAddressButton);
    DDX_Control(dx, IDC_READ_DATA, readDataButton);
    DDX_Control(dx, IDC_STOP_READING, stopReadingButton);
    DDX_Control(dx, IDC_CLOCK, clockText);
    DDX_Control(dx, IDC_SEARCH, searchButton);
    DDX_Control(dx, IDC_STOP, stopButton);
    DDX_Control(dx, IDC_DATA_LIST, dataListButton);
    DDX_Control(dx, IDC_HIDDEN_LIST, hiddenList);
    DDX_Control(dx, IDC_HISTORY, historyEdit);
}

BOOL CVellicorDlg::OnInitDialog() {
    // The base class comes first because it has the control members bound through DoDataExchange;
    // nothing below could reach a control before that.
    CDialog::OnInitDialog();

    // FALSE asks for the window's own copy of the system menu, which may be changed; TRUE would
    // put the standard menu back.
    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        const std::u16string aboutText = LoadStringResource(resources::IDS_ABOUTBOX);
        // Without a text the separator is left out too, while the trend item below does not depend
        // on it.
        if (!aboutText.empty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutText);
        }
        AppendTrendMenuItem(*systemMenu);
    }

    SetIcon(icon, TRUE);
    SetIcon(icon, FALSE);

    CommHistory.clear();

    // Shown now because the first timer tick comes only after about a second.
    UpdateClock();
    // Once a second; a tick may move within its second to come with the engine's timers or the
    // text cursor's blink.
    SetCoalescableTimer(CLOCK_TIMER_ID, 1000);
    dataListButton.ShowWindow(SW_HIDE);
    searchButton.ShowWindow(SW_HIDE);
    stopButton.ShowWindow(SW_HIDE);
    hiddenList.ShowWindow(SW_HIDE);
    changeAddressButton.EnableWindow(FALSE);
    readDataButton.EnableWindow(FALSE);
    stopReadingButton.EnableWindow(FALSE);
    closeButton.EnableWindow(FALSE);
    // Comes after the buttons are disabled, since it sets the open and close buttons again from
    // the first port's state. With no ports, the close button stays disabled.
    FillPortList();

    ReadingActive = 0;
    CurrentPortIndex = 0;
    CurrentAddress = 0;
    // Must follow the three assignments above, which would otherwise reset a port or address
    // chosen here, and the filling of the list from which a port is picked.
    ApplyStartChoices();
    // The engine starts from scratch; the search mode and the address-change routing stay.
    Engine.StartCycle();

    // The first step starts the engine's idle tick.
    if (CurrentMaster() != nullptr) {
        SetLineState(LINE_IDLE);
    }
    return TRUE;
}

void CVellicorDlg::UpdateClock() {
    clockText.SetWindowText(FormatTimestamp(platform::Time64Now(nullptr)));
}

void CVellicorDlg::FillPortList() {
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr) {
        return;
    }
    portList.ResetContent();
    // Entries are added in table order, so that a position in the list can serve as an index into
    // the station tables.
    for (const KVRSysConnectionInfo& table : app->stationTables) {
        portList.AddString(FormatText("COM%d", table.portNumber));
    }
    if (!app->stationTables.empty()) {
        portList.SetCurSel(0);
        const bool open = app->stationTables[0].portOpen != 0;
        openButton.EnableWindow(open ? FALSE : TRUE);
        closeButton.EnableWindow(open ? TRUE : FALSE);
        CurrentPortIndex = 0;
    }
}

void CVellicorDlg::OnSysCommand(UINT id, LPARAM param) {
    // The system uses the low four bits of a system command itself, so they are masked off: 0x0013
    // still counts as 0x0010.
    if ((id & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
        return;
    }
    if (OpenTrendWindowFor(id, *this)) {
        return;
    }
    // Other commands, such as moving or closing the window, must reach the base class to have
    // their usual effect.
    CDialog::OnSysCommand(id, param);
}

void CVellicorDlg::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    CPaintDC dc(this);
    // The background is erased before the icon is drawn over it.
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    CRect client;
    GetClientRect(&client);
    // Centres the icon, rounding an odd remainder up: a client width of 41 and an icon of 32 give
    // (41 - 32 + 1) / 2 = 5.
    const int x = (client.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
    dc.DrawIcon(x, y, icon);
}

HCURSOR CVellicorDlg::OnQueryDragIcon() {
    return static_cast<HCURSOR>(icon);
}

HBRUSH CVellicorDlg::OnCtlColor(CDC* dc, CWnd* control, UINT controlKind) {
    if (dc == nullptr || control == nullptr) {
        return nullptr;
    }
    HBRUSH brush = CDialog::OnCtlColor(dc, control, controlKind);
    const int id = control->GetDlgCtrlID();
    // The colour is set after the base class has prepared the context, so it is the one that
    // lasts. Transparent mode lets the returned brush show behind the letters.
    if (id >= kFirstValueText && id <= kLastValueText) {
        dc->SetTextColor(kValueTextColor);
        dc->SetBkMode(TRANSPARENT);
    }
    return brush;
}

void CVellicorDlg::OnHiddenControl() {}
