// Backend-independent pieces: text and time helpers, dialog-unit conversion, binding errors.

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "platform/DialogTemplate.h"
#include "platform/TextFunctions.h"
#include "platform/TimeFunctions.h"
#include "platform/headless/Session.h"
#include "tests/platform/TestDialog.h"

namespace {

// A number out of range sticks at the limit: 4294967298 is 2^32 + 2 and would give 2 if its upper
// bits were just dropped. Leading zeros don't count towards overflow, and a blank or second sign
// after the first sign ends the reading with 0.
TEST(WToI, ReadsAsTheCRuntimeDoes) {
    const struct {
        std::u16string text;
        int value;
    } cases[] = {
        {u" 12", 12},
        {u"12ab", 12},
        {u"-5", -5},
        {u"", 0},
        {u"abc", 0},
        {u"+7", 7},
        {u"\t\r\n 3", 3},
        {u"- 4", 0},
        {u"+-4", 0},
        {u"4294967298", INT_MAX},
        {u"-99999999999", INT_MIN},
        {u"2147483647", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"0000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_wtoi(c.text), c.value) << Utf16ToUtf8(c.text);
    }
}

TEST(FormatText, FormatsUtf8AndReturnsUtf16) {
    EXPECT_EQ(FormatText("上位机向SerialPort: COM%d ", 3), u"上位机向SerialPort: COM3 ");
    // 1.005 is stored slightly below that value and so rounds down; -0.04 rounds to zero but keeps
    // its sign.
    EXPECT_EQ(FormatText("%.2lf|%.1lf|%d", 1.005, -0.04, 247), u"1.00|-0.0|247");
    // Long enough to show that the result isn't cut to a small fixed buffer.
    const std::string longText(1000, 'x');
    EXPECT_EQ(FormatText("%s!", longText.c_str()).size(), 1001u);
}

TEST(Utf, RoundTripsAndMarksBadInput) {
    const std::u16string text = u"密度 P20 \U0001F600 \r\n";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
    // The literal is split because "\xFFb" would take the b as another hex digit. The two bytes at
    // the end start a three-byte character and give one mark together.
    EXPECT_EQ(Utf8ToUtf16("a\xFF"
                          "b\xE5\xAF"),
              u"a\uFFFDb\uFFFD");
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF!"), u"\uFFFD!") << "an overlong form is one bad sequence";
    // Half a surrogate pair becomes U+FFFD, here in its UTF-8 form.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

TEST(LocalTime, ConvertsTheOriginalRuntimesRangeOnly) {
#ifdef _WIN32
    _putenv_s("TZ", "UTC");
    _tzset();
#else
    setenv("TZ", "UTC", 1);
    tzset();
#endif
    std::tm tm{};
    // 3661 seconds are 1 h, 1 min and 1 s on top of 08:00:00. The text holds only with TZ set to
    // UTC above.
    const Time64 t = 1714550400 + 3661;  // 2024-05-01 09:01:01 UTC
    ASSERT_EQ(platform::LocalTime64(&tm, &t), 0);
    EXPECT_EQ(platform::FormatTime(u" %Y/%m/%d %H:%M:%S ", tm), u" 2024/05/01 09:01:01 ");
    EXPECT_EQ(platform::FormatTime(u" %Y/%m/%d %H:%M:%S ", tm).size(), 21u);

    // One step outside the range on either side; the last accepted second is checked below.
    for (Time64 bad : {Time64{-1}, Time64{32535216000}}) {
        EXPECT_NE(platform::LocalTime64(&tm, &bad), 0) << bad;
    }
    EXPECT_NE(platform::LocalTime64(&tm, nullptr), 0);
    const Time64 last = 32535215999;
    EXPECT_EQ(platform::LocalTime64(&tm, &last), 0);
    // tm_year counts from 1900, so this is the year 3000.
    EXPECT_EQ(tm.tm_year, 1100);
}

TEST(LocalTime, FormattingThatDoesNotFitGivesTheEmptyText) {
    std::tm tm{};
    tm.tm_year = 124;
    tm.tm_mday = 1;
    // Four digits and the terminator just fill the five units.
    EXPECT_EQ(platform::FormatTime(u"%Y", tm, 5), u"2024");
    EXPECT_EQ(platform::FormatTime(u"%Y", tm, 4), u"") << "no room for the terminator";
    EXPECT_EQ(platform::FormatTime(u"", tm), u"");
}

TEST(DialogUnits, ConvertWithTheFontsBaseUnits) {
    // An average width of 7 and a height of 15: x*7/4 and y*15/8, rounded.
    const platform::BaseUnits units = platform::BaseUnitsFromMetrics(7 * 52, 15);
    EXPECT_EQ(units.cx, 7);
    EXPECT_EQ(units.cy, 15);
    EXPECT_EQ(platform::BaseUnitsFromMetrics(6 * 52 + 13, 13).cx, 6) << "6.25 rounds down";
    EXPECT_EQ(platform::BaseUnitsFromMetrics(6 * 52 + 27, 13).cx, 7) << "6.52 rounds up";
    const struct {
        platform::DialogRect du;
        platform::PixelRect px;
    } cases[] = {
        {{0, 0, 459, 317}, {0, 0, 803, 594}},        // 803.25 and 594.375
        {{145, 42, 298, 262}, {254, 79, 522, 491}},  // 253.75, 78.75, 521.5 up, 491.25
        {{1, 1, 2, 4}, {2, 2, 4, 8}},                // 1.75 and 1.875 round up
    };
    // Width and height are converted on their own, not as a difference of edges. In the second
    // case the right edge 145 + 298 = 443 would round to 775 and leave a width of 521, where 522
    // is expected.
    for (const auto& c : cases) {
        const auto px = platform::DialogUnitsToPixels(c.du, units);
        EXPECT_EQ(px.x, c.px.x);
        EXPECT_EQ(px.y, c.px.y);
        EXPECT_EQ(px.width, c.px.width);
        EXPECT_EQ(px.height, c.px.height);
    }
}

class CBadBindingDlg : public CDialog {
  public:
    CBadBindingDlg() : CDialog(testdlg::kTemplate) {}
    CEdit missing;

  protected:
    // Runs while the window is being created, so the error comes out of Create.
    void DoDataExchange(CDataExchange* dx) override { DDX_Control(dx, 4242, missing); }
};

TEST(Binding, AControlTheTemplateLacksIsAnError) {
    platform::headless::Session s;
    CBadBindingDlg dlg;
    EXPECT_THROW(s.Create(dlg), std::logic_error);
}

TEST(Binding, WindowsNeedABackendAndATemplate) {
    testdlg::CTestDlg dlg;
    EXPECT_EQ(dlg.DoModal(), -1) << "no backend installed";
    // Created only after the check above, which needs a process without a backend. From here on
    // the missing template 4711 is what makes DoModal fail.
    platform::headless::Session s;
    CDialog unknown(4711);
    EXPECT_EQ(unknown.DoModal(), -1);
    // A window never created still takes same-thread messages.
    EXPECT_EQ(dlg.SendMessage(testdlg::WM_PING, 1, 0), 2);
}

}  // namespace
