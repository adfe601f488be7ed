// The three dialog templates: main window, About box, change address. Control order is the tab
// order. Start states: WS_VISIBLE absent = hidden, WS_DISABLED = disabled.

#include "platform/DialogTemplate.h"
#include "resources/ResourceIds.h"

namespace resources {
namespace {

using platform::ControlKind;
using platform::ControlTemplate;
using platform::DialogTemplate;

// Controls that start hidden take WS_VISIBLE out again with & ~, so it can stay in this common
// base.
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kLabel = kChild | SS_LEFT;
// Right alignment ends each caption of the readings at x = 64 (14 + 50), 8 units before the values
// at 72.
constexpr DWORD kRightLabel = kChild | SS_RIGHT;
constexpr DWORD kGroup = kChild | BS_GROUPBOX;
// A button type is one value and not a flag to add, so the default buttons below spell out their
// styles with BS_DEFPUSHBUTTON instead of extending this one.
constexpr DWORD kButton = kChild | WS_TABSTOP | BS_PUSHBUTTON;
// Without ES_AUTOHSCROLL an edit control accepts only as much text as fits its visible width.
constexpr DWORD kOneLineEdit = kChild | WS_TABSTOP | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL;
// CBS_DROPDOWNLIST lets the user pick an entry but not type one.
constexpr DWORD kDropList = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;
constexpr DWORD kDialog = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SHELLFONT;

// Rectangles are x, y, width, height. A reading's caption, value and unit are tied together only
// by their shared y: row 39 is 1013, 1021 and 1029, so a row must be moved as a whole. Of the
// visible buttons only 1005 (open) starts enabled; the others wait for code to enable them. The
// hidden buttons 1039 to 1041 occupy the column left of the visible commands, on the same rows
// 230, 248 and 267, and the hidden label 1048 lies under the address field.
constexpr ControlTemplate kMainControls[] = {
    {1008, ControlKind::GroupBox, u"实时数据", {7, 7, 130, 152}, kGroup},
    {1009, ControlKind::Static, u"Address:", {14, 20, 50, 10}, kRightLabel},
    {1048, ControlKind::Static, u"", {72, 20, 22, 10}, kLabel & ~WS_VISIBLE},
    {1000, ControlKind::Edit, u"", {72, 20, 22, 12}, kOneLineEdit},
    {1013, ControlKind::Static, u"Pressure_20C:", {14, 39, 50, 10}, kRightLabel},
    {1011, ControlKind::Static, u"Temperature:", {14, 54, 50, 10}, kRightLabel},
    {1010, ControlKind::Static, u"Pressure:", {14, 68, 50, 10}, kRightLabel},
    {1012, ControlKind::Static, u"Density:", {14, 83, 50, 10}, kRightLabel},
    {1021, ControlKind::Static, u"0.00", {72, 39, 20, 10}, kLabel},
    {1019, ControlKind::Static, u"0.0", {72, 54, 20, 10}, kLabel},
    {1018, ControlKind::Static, u"0.00", {72, 68, 20, 10}, kLabel},
    {1020, ControlKind::Static, u"0.00", {72, 83, 20, 10}, kLabel},
    {1029, ControlKind::Static, u"Bara", {99, 39, 20, 10}, kLabel},
    {1027, ControlKind::Static, u"C", {99, 54, 20, 10}, kLabel},
    {1026, ControlKind::Static, u"Bara", {99, 68, 20, 10}, kLabel},
    {1028, ControlKind::Static, u"Kg/m3", {99, 83, 20, 10}, kLabel},
    {1034, ControlKind::GroupBox, u"设置", {25, 161, 98, 51}, kGroup},
    {1036, ControlKind::Static, u"串口号：", {31, 176, 31, 8}, kLabel},
    {1001, ControlKind::ComboBox, u"", {61, 175, 48, 33}, kDropList},
    {1002, ControlKind::PushButton, u"更改地址", {78, 230, 40, 14}, kButton | WS_DISABLED},
    {1003, ControlKind::PushButton, u"读取数据", {78, 248, 39, 14}, kButton | WS_DISABLED},
    {1004, ControlKind::PushButton, u"停止读取", {78, 267, 39, 14}, kButton | WS_DISABLED},
    {1005, ControlKind::PushButton, u" 打开", {38, 190, 32, 14}, kButton},
    {1006, ControlKind::PushButton, u"关闭", {78, 190, 32, 14}, kButton | WS_DISABLED},
    {1035, ControlKind::GroupBox, u"ModBus RTU命令", {25, 216, 98, 73}, kGroup},
    {1007,
     ControlKind::Edit,
     u"",
     {145, 42, 298, 262},
     kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL},
    {IDC_STATIC, ControlKind::GroupBox, u"历史数据", {140, 29, 310, 282}, kGroup},
    {1037, ControlKind::Static, u"system time", {26, 295, 95, 16}, kLabel},
    {IDC_STATIC, ControlKind::Picture, u"", {367, 4, 80, 21}, kChild | SS_BITMAP, 0, IDB_BANNER},
    {1039, ControlKind::PushButton, u"搜索", {32, 230, 40, 14}, kButton & ~WS_VISIBLE},
    {1040, ControlKind::PushButton, u"停止", {32, 248, 40, 14}, kButton & ~WS_VISIBLE},
    {1041, ControlKind::PushButton, u"数据列表", {32, 267, 40, 14}, kButton & ~WS_VISIBLE},
    {1042, ControlKind::ComboBox, u"", {98, 20, 27, 30}, (kDropList | CBS_SORT) & ~WS_VISIBLE},
};

// IDC_STATIC is used several times, so these entries can't be told apart by number. A picture's
// style must suit its resource: SS_ICON goes with the icon, SS_BITMAP with the banner. The version
// text also stands in the main window's caption, so a new version changes both places.
constexpr ControlTemplate kAboutControls[] = {
    {IDC_STATIC, ControlKind::Picture, u"", {11, 9, 21, 20}, kChild | SS_ICON, 0, IDR_MAINFRAME},
    {IDC_STATIC, ControlKind::Static, u"密度监测软件", {40, 13, 122, 13}, kLabel},
    {IDC_STATIC, ControlKind::Static, u"Version: 1.50", {40, 26, 100, 13}, kLabel},
    {IDC_STATIC, ControlKind::Static, u"Modbus RTU 密度变送器监测", {40, 41, 138, 13}, kLabel},
    {IDOK,
     ControlKind::PushButton,
     u"OK",
     {180, 65, 37, 16},
     kChild | WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON},
    {1038, ControlKind::Picture, u"", {12, 58, 80, 21}, kChild | SS_BITMAP, 0, IDB_BANNER},
};

// The old address (1047) is a label and the new one (1043) an edit field, so only the new one can
// be typed. IDOK and IDCANCEL are the numbers Windows dialogs also use for Enter and Esc.
constexpr ControlTemplate kChangeAddressControls[] = {
    {IDOK,
     ControlKind::PushButton,
     u"确定",
     {24, 54, 40, 14},
     kChild | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {IDCANCEL, ControlKind::PushButton, u"取消", {73, 54, 40, 14}, kButton},
    {1043, ControlKind::Edit, u"", {75, 32, 48, 14}, kOneLineEdit},
    {1045, ControlKind::Static, u"旧地址(十进制):", {14, 17, 56, 8}, kLabel},
    {1046, ControlKind::Static, u"新地址(十进制):", {14, 34, 57, 8}, kLabel},
    {1047, ControlKind::Static, u"", {75, 17, 48, 8}, kLabel},
};

// WS_EX_APPWINDOW gives the main window a taskbar button; the two other dialogs go without it.
constexpr DialogTemplate kTemplates[] = {
    {IDD_VELLICOR_DIALOG, u"密度监测软件V1.50", 459, 317, u"MS Shell Dlg", 9, kDialog,
     WS_EX_APPWINDOW, kMainControls},
    {IDD_ABOUTBOX, u"About Orvane", 234, 93, u"MS Shell Dlg", 9, kDialog, 0, kAboutControls},
    {IDD_CHGADDRESS, u"更改地址", 139, 88, u"MS Shell Dlg", 8, kDialog, 0, kChangeAddressControls},
};

}  // namespace
}  // namespace resources

namespace platform {

// The result points into the constant table, so it stays valid for the whole run and is not to be
// freed. 129 finds the change-address dialog; a number without a template, such as 101, gives
// null.
const DialogTemplate* FindDialogTemplate(UINT templateId) {
    for (const DialogTemplate& t : resources::kTemplates) {
        if (t.id == templateId) {
            return &t;
        }
    }
    return nullptr;
}

}  // namespace platform
