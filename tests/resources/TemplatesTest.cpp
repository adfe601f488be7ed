// The dialog templates, string table and pictures against the layout tables of the three
// windows: every control in template (tab) order with its id, kind, text, rectangle in dialog
// units, the style flags that give it its behaviour, and its start state.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Resources.h"
#include "platform/TextFunctions.h"

namespace {

using platform::ControlKind;

// The flags a row names; each row lists all of them that its control has.
enum Flag : unsigned {
    kRight = 1 << 0,         // static, right-aligned
    kReadOnly = 1 << 1,      // edit
    kMultiLine = 1 << 2,     // edit
    kVScroll = 1 << 3,       // vertical scroll bar
    kAutoHScroll = 1 << 4,   // edit scrolls horizontally / lines not wrapped
    kBorder = 1 << 5,        // bordered edit
    kSorted = 1 << 6,        // combo box
    kDropList = 1 << 7,      // combo box, drop-down list
    kDefault = 1 << 8,       // default push button
    kBitmap = 1 << 9,        // picture of a bitmap
    kIcon = 1 << 10,         // picture of an icon
    kHidden = 1 << 11,       // start state
    kDisabled = 1 << 12,     // start state
    kBadGroupBox = 1 << 13,  // a group box without the group-box button style
};

// Rows are matched to controls by position, because several controls share the id -1. The image
// defaults to 0, so a row names one just for a picture.
struct Row {
    int id;
    ControlKind kind;
    std::u16string text;
    int x, y, cx, cy;
    unsigned flags;
    UINT image = 0;
};

// Turns a control's style into the flags of a row. The kind is tested first because the low style
// bits mean something else in each window class: the value 1 is centred text for a static or an
// edit, but the default button for a push button.
unsigned FlagsOf(const platform::ControlTemplate& c) {
    unsigned f = 0;
    const DWORD s = c.style;
    // The static type is a number and not a set of bits, so it is masked and compared whole.
    // SS_RIGHT is 2, and a plain bit test would also match SS_ICON (3) and SS_BITMAP (14).
    if (c.kind == ControlKind::Static && (s & SS_TYPEMASK) == SS_RIGHT)
        f |= kRight;
    if (c.kind == ControlKind::Picture && (s & SS_TYPEMASK) == SS_BITMAP)
        f |= kBitmap;
    if (c.kind == ControlKind::Picture && (s & SS_TYPEMASK) == SS_ICON)
        f |= kIcon;
    if (c.kind == ControlKind::Edit && (s & ES_READONLY))
        f |= kReadOnly;
    if (c.kind == ControlKind::Edit && (s & ES_MULTILINE))
        f |= kMultiLine;
    if (c.kind == ControlKind::Edit && (s & ES_AUTOHSCROLL))
        f |= kAutoHScroll;
    if (c.kind == ControlKind::Edit && (s & WS_BORDER))
        f |= kBorder;
    if (c.kind == ControlKind::Edit && (s & WS_VSCROLL))
        f |= kVScroll;
    if (c.kind == ControlKind::ComboBox && (s & CBS_SORT))
        f |= kSorted;
    // CBS_DROPDOWNLIST is 3, the bits of CBS_SIMPLE (1) and CBS_DROPDOWN (2) together, so both
    // bits must be compared to tell the three combo box types apart.
    if (c.kind == ControlKind::ComboBox && (s & 0x3) == CBS_DROPDOWNLIST)
        f |= kDropList;
    if (c.kind == ControlKind::PushButton && (s & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
        f |= kDefault;
    // No expected row lists this flag, so a group box with another button type fails the flags
    // comparison.
    if (c.kind == ControlKind::GroupBox && (s & BS_TYPEMASK) != BS_GROUPBOX)
        f |= kBadGroupBox;
    // This flag comes from a missing bit and the next from a set one, so a control that starts
    // visible and enabled adds neither and a plain row can say 0.
    if (!(s & WS_VISIBLE))
        f |= kHidden;
    if (s & WS_DISABLED)
        f |= kDisabled;
    return f;
}

void ExpectTemplate(UINT id, const std::u16string& caption, int cx, int cy, int pointSize,
                    const std::vector<Row>& rows) {
    // The checks below are shared by the templates, so a failure's line alone would not tell which
    // template it belongs to. The trace adds the id, and the one in the loop adds the row.
    SCOPED_TRACE("template " + std::to_string(id));
    const platform::DialogTemplate* t = platform::FindDialogTemplate(id);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t->caption), caption);
    EXPECT_EQ(t->cx, cx);
    EXPECT_EQ(t->cy, cy);
    EXPECT_EQ(std::u16string(t->fontName), u"MS Shell Dlg");
    EXPECT_EQ(t->pointSize, pointSize);
    // The mask keeps the four bits that must all be set; other style bits are free to differ
    // without failing here.
    EXPECT_EQ(t->style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME),
              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    EXPECT_EQ(t->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0u) << "no minimise or maximise box";
    // This must stop the function on a mismatch, because the loop uses one index for both lists. A
    // control added in the middle of a template needs its row at the same place, or the later rows
    // are compared with the wrong controls.
    ASSERT_EQ(t->controls.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const platform::ControlTemplate& c = t->controls[i];
        SCOPED_TRACE("row " + std::to_string(i) + ", id " + std::to_string(r.id) + " " +
                     Utf16ToUtf8(r.text));
        EXPECT_EQ(c.id, r.id);
        EXPECT_EQ(c.kind, r.kind);
        EXPECT_EQ(std::u16string(c.text), r.text);
        EXPECT_EQ(c.rect.x, r.x);
        EXPECT_EQ(c.rect.y, r.y);
        EXPECT_EQ(c.rect.cx, r.cx);
        EXPECT_EQ(c.rect.cy, r.cy);
        EXPECT_EQ(FlagsOf(c), r.flags);
        EXPECT_EQ(c.imageId, r.image);
        // Checked apart from the flags because it holds for every control, so the rows need not
        // repeat it.
        EXPECT_EQ(c.style & WS_CHILD, WS_CHILD);
    }
}

// One-letter names keep a control's row on one line in the tables below.
constexpr auto G = ControlKind::GroupBox;
constexpr auto S = ControlKind::Static;
constexpr auto E = ControlKind::Edit;
constexpr auto B = ControlKind::PushButton;
constexpr auto C = ControlKind::ComboBox;
constexpr auto P = ControlKind::Picture;

// Controls 1048 and 1000 both start at 72, 20: the static is hidden at the start and the edit is
// shown. The rows of 1039 to 1042 are hidden at the start too, and their flags must say so.
TEST(Templates, MainWindow102) {
    ExpectTemplate(102, u"密度监测软件V1.50", 459, 317, 9,
                   {
                       {1008, G, u"实时数据", 7, 7, 130, 152, 0},
                       {1009, S, u"Address:", 14, 20, 50, 10, kRight},
                       {1048, S, u"", 72, 20, 22, 10, kHidden},
                       {1000, E, u"", 72, 20, 22, 12, kBorder | kAutoHScroll},
                       {1013, S, u"Pressure_20C:", 14, 39, 50, 10, kRight},
                       {1011, S, u"Temperature:", 14, 54, 50, 10, kRight},
                       {1010, S, u"Pressure:", 14, 68, 50, 10, kRight},
                       {1012, S, u"Density:", 14, 83, 50, 10, kRight},
                       {1021, S, u"0.00", 72, 39, 20, 10, 0},
                       {1019, S, u"0.0", 72, 54, 20, 10, 0},
                       {1018, S, u"0.00", 72, 68, 20, 10, 0},
                       {1020, S, u"0.00", 72, 83, 20, 10, 0},
                       {1029, S, u"Bara", 99, 39, 20, 10, 0},
                       {1027, S, u"C", 99, 54, 20, 10, 0},
                       {1026, S, u"Bara", 99, 68, 20, 10, 0},
                       {1028, S, u"Kg/m3", 99, 83, 20, 10, 0},
                       {1034, G, u"设置", 25, 161, 98, 51, 0},
                       {1036, S, u"串口号：", 31, 176, 31, 8, 0},
                       {1001, C, u"", 61, 175, 48, 33, kDropList},
                       {1002, B, u"更改地址", 78, 230, 40, 14, kDisabled},
                       {1003, B, u"读取数据", 78, 248, 39, 14, kDisabled},
                       {1004, B, u"停止读取", 78, 267, 39, 14, kDisabled},
                       {1005, B, u" 打开", 38, 190, 32, 14, 0},
                       {1006, B, u"关闭", 78, 190, 32, 14, kDisabled},
                       {1035, G, u"ModBus RTU命令", 25, 216, 98, 73, 0},
                       {1007, E, u"", 145, 42, 298, 262,
                        kMultiLine | kReadOnly | kBorder | kVScroll | kAutoHScroll},
                       {-1, G, u"历史数据", 140, 29, 310, 282, 0},
                       {1037, S, u"system time", 26, 295, 95, 16, 0},
                       {-1, P, u"", 367, 4, 80, 21, kBitmap, 135},
                       {1039, B, u"搜索", 32, 230, 40, 14, kHidden},
                       {1040, B, u"停止", 32, 248, 40, 14, kHidden},
                       {1041, B, u"数据列表", 32, 267, 40, 14, kHidden},
                       {1042, C, u"", 98, 20, 27, 30, kDropList | kSorted | kHidden},
                   });
    // The extended style is a separate field that ExpectTemplate does not look at, so it is
    // checked here.
    EXPECT_EQ(platform::FindDialogTemplate(102)->exStyle & WS_EX_APPWINDOW, WS_EX_APPWINDOW)
        << "shown in the taskbar";
}

TEST(Templates, AboutBox100) {
    const platform::DialogTemplate* t = platform::FindDialogTemplate(100);
    ASSERT_NE(t, nullptr);
    // The count is asserted before controls[3] is read, as that index needs at least four
    // controls.
    ASSERT_EQ(t->controls.size(), 6u);
    // The third line's wording is ours; its place is fixed.
    const std::u16string thirdLine(t->controls[3].text);
    // The text read from the template is handed back as the expected text of its own row, so that
    // row checks the position and flags. This line is what checks the wording, and it asks just
    // that there is some.
    EXPECT_FALSE(thirdLine.empty());
    ExpectTemplate(100, u"About Orvane", 234, 93, 9,
                   {
                       {-1, P, u"", 11, 9, 21, 20, kIcon, 128},
                       {-1, S, u"密度监测软件", 40, 13, 122, 13, 0},
                       {-1, S, u"Version: 1.50", 40, 26, 100, 13, 0},
                       {-1, S, thirdLine, 40, 41, 138, 13, 0},
                       {IDOK, B, u"OK", 180, 65, 37, 16, kDefault},
                       {1038, P, u"", 12, 58, 80, 21, kBitmap, 135},
                   });
}

TEST(Templates, ChangeAddress129) {
    ExpectTemplate(129, u"更改地址", 139, 88, 8,
                   {
                       {IDOK, B, u"确定", 24, 54, 40, 14, kDefault},
                       {IDCANCEL, B, u"取消", 73, 54, 40, 14, 0},
                       {1043, E, u"", 75, 32, 48, 14, kBorder | kAutoHScroll},
                       {1045, S, u"旧地址(十进制):", 14, 17, 56, 8, 0},
                       {1046, S, u"新地址(十进制):", 14, 34, 57, 8, 0},
                       {1047, S, u"", 75, 17, 48, 8, 0},
                   });
}

// The number 101 does belong to a string, as the next test shows; dialogs and strings are numbered
// separately.
TEST(Templates, UnknownIdsHaveNoTemplate) {
    EXPECT_EQ(platform::FindDialogTemplate(101), nullptr);
}

// A missing string gives an empty text and not an error. The id 102 is taken by a dialog but has
// no string.
TEST(Strings, TheAboutItemAndNothingElse) {
    EXPECT_EQ(LoadStringResource(101), u"关于 Tessaly(&A)...");
    EXPECT_EQ(LoadStringResource(102), u"");
}

TEST(Pictures, IconAndBitmapAreDrawnWithTransparentCornersAndOpaqueBands) {
    const platform::Image icon = platform::RenderIconResource(128, 32);
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    EXPECT_EQ(icon.pixels[0] >> 24, 0u) << "the icon's corner is transparent";
    // Pixels are stored row by row with alpha in the top byte. Index 16 * 32 + 4 = 516 is column 4
    // of row 16, at the left of the middle row.
    EXPECT_EQ(icon.pixels[16 * 32 + 4] >> 24, 0xFFu) << "the gauge's rim is opaque";

    const platform::Image bitmap = platform::RenderBitmapResource(135);
    // Cross-multiplying compares the proportions without the rounding of a division, so the
    // picture may be drawn at a larger scale: 160 x 42 gives 3360 on both sides.
    EXPECT_EQ(bitmap.width * 21, bitmap.height * 80) << "the 80 x 21 picture's proportions";
    for (std::uint32_t p : bitmap.pixels) {
        // ASSERT ends the test at the first bad pixel; EXPECT would report a failure for each one.
        ASSERT_EQ(p >> 24, 0xFFu) << "a bitmap has no transparency";
    }
    // Icons and bitmaps have separate ids as well: 129 is a dialog but no icon, and 128 is an icon
    // but no bitmap. An unknown id gives an image without pixels.
    EXPECT_TRUE(platform::RenderIconResource(129, 32).pixels.empty());
    EXPECT_TRUE(platform::RenderBitmapResource(128).pixels.empty());
}

}  // namespace
