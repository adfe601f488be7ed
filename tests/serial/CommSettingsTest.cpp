// The settings text reader and the device path texts.

#include <gtest/gtest.h>

#include <cerrno>

#include "serial/CommSettings.h"
#include "serial/posix/PosixCommDevice.h"

using serial::BuildCommDCB;

namespace {

// Checks three text conversions: settings text into a DCB, COM numbers to and from device paths,
// and an open failure into a message. A settings case pairs a text with its result, and its
// expected DCB is used just when that result is 0.
struct SettingsCase {
    const char16_t* text;
    int result;
    DCB expected;  // for result 0
};

class BuildCommDcbTest : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(BuildCommDcbTest, OverlaysTheGivenFieldsOrRejectsTheWholeText) {
    // These values differ from the defaults a reader might fill in, so untouched fields show:
    // "parity=s" must leave 19200, 7 and two stop bits.
    const DCB before{19200, 7, EVENPARITY, TWOSTOPBITS};
    DCB dcb = before;
    EXPECT_EQ(BuildCommDCB(GetParam().text, dcb), GetParam().result);
    // A rejected text must change nothing, even when an earlier field was good, as in "baud=9600
    // parity=X".
    const DCB& expected = GetParam().result == 0 ? GetParam().expected : before;
    EXPECT_EQ(dcb.baudRate, expected.baudRate);
    EXPECT_EQ(dcb.byteSize, expected.byteSize);
    EXPECT_EQ(dcb.parity, expected.parity);
    EXPECT_EQ(dcb.stopBits, expected.stopBits);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BuildCommDcbTest,
    ::testing::Values(
        SettingsCase{u"baud=9600 parity=N data=8 stop=1", 0, {9600, 8, NOPARITY, ONESTOPBIT}},
        SettingsCase{u"  BAUD=115200\tParity=o ", 0, {115200, 7, ODDPARITY, TWOSTOPBITS}},
        SettingsCase{u"parity=m data=5 stop=1.5", 0, {19200, 5, MARKPARITY, ONE5STOPBITS}},
        SettingsCase{u"parity=s", 0, {19200, 7, SPACEPARITY, TWOSTOPBITS}},
        SettingsCase{u"", EINVAL, {}}, SettingsCase{u"   ", EINVAL, {}},
        SettingsCase{u"baud=0", EINVAL, {}}, SettingsCase{u"baud=96OO", EINVAL, {}},
        SettingsCase{u"baud=9600 parity=X", EINVAL, {}},
        SettingsCase{u"baud=9600 parity=NN", EINVAL, {}}, SettingsCase{u"data=9", EINVAL, {}},
        SettingsCase{u"data=4", EINVAL, {}}, SettingsCase{u"stop=3", EINVAL, {}},
        SettingsCase{u"baud=9600 speed=fast", EINVAL, {}}, SettingsCase{u"9600,n,8,1", EINVAL, {}},
        SettingsCase{u"baud = 9600", EINVAL, {}}));

TEST(ComDevicePathTest, IsTwoBackslashesADotABackslashAndTheName) {
    EXPECT_EQ(serial::FormatComDevicePath(12), u"\\\\.\\COM12");
    EXPECT_EQ(serial::ParseComDevicePath(u"\\\\.\\COM12"), 12);
    // The number must be 1 to 255 without a leading zero, and the name in capitals. Failure is 0,
    // which is not a valid port number.
    for (const char16_t* bad : {u"\\\\.\\COM0", u"\\\\.\\COM256", u"\\\\.\\COM012", u"COM1",
                                u"\\\\.\\com1", u"\\\\.\\COM1x", u"\\\\.\\COM"}) {
        EXPECT_EQ(serial::ParseComDevicePath(bad), 0);
    }
}

TEST(OpenFailureLineTest, NamesThePortTheDeviceAndTheReasonAndTheGroupForPermission) {
    EXPECT_EQ(serial::DescribeOpenFailure(4, "/dev/ttyUSB0", EBUSY),
              "vellicor: cannot open COM4 (/dev/ttyUSB0): Device or resource busy");
    const std::string denied = serial::DescribeOpenFailure(2, "/dev/ttyS1", EACCES);
    EXPECT_NE(denied.find("COM2 (/dev/ttyS1): Permission denied"), std::string::npos);
    // The group is named for EACCES; the exact match above shows that a busy port gets no such
    // hint.
    EXPECT_NE(denied.find("dialout"), std::string::npos);
}

}  // namespace
