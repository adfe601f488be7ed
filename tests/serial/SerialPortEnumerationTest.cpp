// The port enumeration over fixture registries and device sets: which method each system
// version runs, what each method finds, the normalisation, every error text and both notices.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "serial/SerialPortEnumeration.h"
#include "serial/posix/ComMap.h"
#include "serial/testing/BoxRecorder.h"
#include "serial/testing/FakeEnumerationPlatform.h"
#include "tests/serial/SerialTestSupport.h"

using serial::testing::BoxRecorder;
using serial::testing::ScopedEnumerationPlatform;

namespace {

// Runs EnumerateSerialPorts over a scripted platform whose version, registry and device interfaces
// each test sets, and compares the SSerInfo list field by field. The version picks the source:
// major 6 reads the SerialComm values, NT 4 and 5 list COM1 to COM16 unseen, version 4 outside NT
// walks the Enum tree, and NT 10 asks for device interfaces. Failures leave as
// SerialEnumerationError, whose text ErrorOf extracts, while a missing or empty SerialComm key
// gives a message box and an empty list. The last test uses the system's own layer instead, with a
// temporary directory behind the COM map.
constexpr const char16_t* kSerialComm = u"Hardware\\DeviceMap\\SerialComm";
// Says that the registry has no SerialComm key. The box text is compared whole, so a change of
// wording has to be made here too.
constexpr const char16_t* kNoSerialCommKey =
    u"您的策画机的注册表上没有HKEY_LOCAL_MACHINE:Hardware\\DeviceMap\\SerialComm项";
// Says that the key is there but no serial port was found in it.
constexpr const char16_t* kNoPortsInSerialComm =
    u"在HKEY_LOCAL_MACHINE:Hardware\\DeviceMap\\SerialComm里找不到串口!!!";

// The braces fill SSerInfo by position, so the parameters follow the order of its members: path,
// port name, friendly name, USB flag, description.
SSerInfo Record(std::u16string devicePath, std::u16string portName, std::u16string friendlyName,
                int isUsb, std::u16string description) {
    return {std::move(devicePath), std::move(portName), std::move(friendlyName), isUsb,
            std::move(description)};
}

void ExpectRecords(const std::vector<SSerInfo>& actual, const std::vector<SSerInfo>& expected) {
    // Leaves the helper on a size mismatch, which keeps the indexing below in range for both
    // lists. The calling test itself goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Adds the record's index to a failure message, since the lines below are the same for
        // each record.
        SCOPED_TRACE(i);
        EXPECT_EQ(actual[i].devicePath, expected[i].devicePath);
        EXPECT_EQ(actual[i].portName, expected[i].portName);
        EXPECT_EQ(actual[i].friendlyName, expected[i].friendlyName);
        EXPECT_EQ(actual[i].isUsb, expected[i].isUsb);
        EXPECT_EQ(actual[i].portDescription, expected[i].portDescription);
    }
}

// Turns the expected exception into a string. If nothing is thrown, the marker text comes back and
// shows up in the comparison; an exception of another type passes through and fails the test.
std::u16string ErrorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const SerialEnumerationError& e) {
        return e.Message();
    }
    return u"(no error)";
}

class EnumerationTest : public ::testing::Test {
  protected:
    BoxRecorder boxes;
    ScopedEnumerationPlatform platform;
    // Starts with a leftover record, so each test also shows that the enumeration discards what
    // the caller's list held before.
    std::vector<SSerInfo> ports{Record(u"stale", u"", u"", 0, u"")};

    // Only the major number and the platform id vary; the two fields between them stay 0.
    void UseVersion(DWORD major, DWORD platformId) { platform.version = {major, 0, 0, platformId}; }
};

TEST_F(EnumerationTest, AFailedVersionQueryIsAnError) {
    platform.versionError = 0x1f;
    // The code appears in lower-case hexadecimal without a prefix: 0x1f becomes "1f".
    EXPECT_EQ(ErrorOf([&] { EnumerateSerialPorts(ports); }), u"Could not get OS version. (err=1f)");
    // The leftover record is gone although the call threw, so the list is cleared before the
    // version error leaves.
    EXPECT_TRUE(ports.empty());
}

TEST_F(EnumerationTest, VersionSixListsTheSerialCommValuesInOrder) {
    UseVersion(6, serial::VER_PLATFORM_WIN32_NT);
    // Of each value only the data is reported, as both friendly name and description. The value's
    // name, such as \Device\Serial0, does not appear, and path and port name stay empty.
    platform.AddValue(kSerialComm, u"\\Device\\Serial0", u"COM1");
    platform.AddValue(kSerialComm, u"\\Device\\VCP0", u"COM3");

    EnumerateSerialPorts(ports);

    ExpectRecords(ports,
                  {Record(u"", u"", u"COM1", 0, u"COM1"), Record(u"", u"", u"COM3", 0, u"COM3")});
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(platform.OpenKeys(), 0);
}

// One row for each way to find no ports: the key is missing, or it exists without values.
struct SerialCommNotice {
    bool keyExists;
    const char16_t* text;
};

class SerialCommNoticeTest : public EnumerationTest,
                             public ::testing::WithParamInterface<SerialCommNotice> {};

TEST_P(SerialCommNoticeTest, IsABoxAndNoError) {
    // Version 6 takes the SerialComm route on this platform id as well as on NT, so here the major
    // number decides.
    UseVersion(6, serial::VER_PLATFORM_WIN32_WINDOWS);
    if (GetParam().keyExists) {
        platform.AddKey(kSerialComm);
    }

    EnumerateSerialPorts(ports);

    EXPECT_TRUE(ports.empty());
    // Stops the test if there is no box, since the lines below index the first one.
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, GetParam().text);
    EXPECT_EQ(boxes.Boxes()[0].type, MB_OK);
    EXPECT_EQ(platform.OpenKeys(), 0);
}

INSTANTIATE_TEST_SUITE_P(Both, SerialCommNoticeTest,
                         ::testing::Values(SerialCommNotice{false, kNoSerialCommKey},
                                           SerialCommNotice{true, kNoPortsInSerialComm}));

TEST_F(EnumerationTest, NtVersionsBelowSixListCom1ToCom16WhateverExists) {
    // Both rounds fill the same list. The second must replace the first round's records, or the
    // size would be 32 instead of 16.
    for (DWORD major : {4u, 5u}) {
        SCOPED_TRACE(major);
        UseVersion(major, serial::VER_PLATFORM_WIN32_NT);
        EnumerateSerialPorts(ports);
        ASSERT_EQ(ports.size(), 16u);
        // The first and last records stand for the sixteen; the number appears in all four text
        // fields.
        ExpectRecords({ports[0], ports[15]},
                      {Record(u"\\\\.\\COM1", u"COM1", u"COM1", 0, u"COM1"),
                       Record(u"\\\\.\\COM16", u"COM16", u"COM16", 0, u"COM16")});
    }
}

TEST_F(EnumerationTest, VersionFiveOutsideNtListsNothingAndShowsNothing) {
    UseVersion(5, serial::VER_PLATFORM_WIN32_WINDOWS);
    // A value is there to be found, so the empty list shows that SerialComm is not consulted for
    // this version.
    platform.AddValue(kSerialComm, u"x", u"COM1");
    EnumerateSerialPorts(ports);
    EXPECT_TRUE(ports.empty());
    EXPECT_EQ(boxes.Count(), 0u);
}

// The older family's registry tree: Enum\<enumerator>\<device>\<instance>.
class EnumTreeTest : public EnumerationTest {
  protected:
    EnumTreeTest() { UseVersion(4, serial::VER_PLATFORM_WIN32_WINDOWS); }

    // The path is relative to Enum. An empty port name or friendly name leaves that value out
    // altogether, so a test can build an instance that lacks it.
    void AddInstance(const std::u16string& path, const std::u16string& portName,
                     const std::u16string& friendlyName) {
        platform.AddKey(u"Enum\\" + path);
        if (!portName.empty()) {
            platform.AddValue(u"Enum\\" + path, u"PORTNAME", portName);
        }
        if (!friendlyName.empty()) {
            platform.AddValue(u"Enum\\" + path, u"FRIENDLYNAME", friendlyName);
        }
    }
};

TEST_F(EnumTreeTest, FindsSerialAndUsbPortsAndALaterInstanceReplacesAnEarlierOne) {
    AddInstance(u"BIOS\\*PNP0501\\0D", u"COM1", u"Communications Port (COM1)");
    AddInstance(u"BIOS\\*PNP0400\\00", u"LPT1", u"Printer Port (LPT1)");  // not a serial port
    AddInstance(u"BIOS\\*PNP0500\\0E", u"COM2", u"(COM2)");
    // Has a friendly name but no port name, and so gives no record.
    AddInstance(u"BIOS\\*PNP0500\\0F", u"", u"No port name");
    AddInstance(u"USBPORTS\\VID_0403\\A1", u"COM5", u"USB Serial Port (COM5) spare");
    // Repeats COM1 from the BIOS branch. This later instance wins as a whole: the USB flag becomes
    // 1 and the earlier friendly name is lost.
    AddInstance(u"USBPORTS\\VID_067B\\B2", u"COM1", u"");

    EnumerateSerialPorts(ports);

    // COM1's surviving instance has no friendly name, so the port name fills both that field and
    // the description. "(COM2)" is nothing but the parentheses and stays whole, and COM5 keeps its
    // full text because " spare" follows the parentheses.
    ExpectRecords(ports, {Record(u"\\\\.\\COM1", u"COM1", u"COM1", 1, u"COM1"),
                          Record(u"\\\\.\\COM2", u"COM2", u"(COM2)", 0, u"(COM2)"),
                          Record(u"\\\\.\\COM5", u"COM5", u"USB Serial Port (COM5) spare", 1,
                                 u"USB Serial Port (COM5) spare")});
    EXPECT_EQ(platform.OpenKeys(), 0);
}

TEST_F(EnumTreeTest, AFriendlyNameEndingInTheParenthesisesIsCutForTheDescription) {
    AddInstance(u"BIOS\\*PNP0501\\0D", u"COM1", u"Communications Port (COM1)");
    EnumerateSerialPorts(ports);
    // "Communications Port (COM1)" loses " (COM1)", the space included, but only in the
    // description; the friendly name keeps it.
    ExpectRecords(ports, {Record(u"\\\\.\\COM1", u"COM1", u"Communications Port (COM1)", 0,
                                 u"Communications Port")});
}

// Pairs a key that refuses to open with the text expected for it.
struct TreeError {
    const char16_t* unopenable;
    const char16_t* message;
};

class EnumTreeErrorTest : public EnumTreeTest, public ::testing::WithParamInterface<TreeError> {};

TEST_P(EnumTreeErrorTest, NamesTheKeyAndClosesEveryKeyFirst) {
    AddInstance(u"BIOS\\*PNP0501\\0D", u"COM1", u"");
    // The second instance is the one that fails in the last row, by which time the walk has
    // already been through the first.
    AddInstance(u"BIOS\\*PNP0501\\0E", u"COM2", u"");
    platform.FailOpening(GetParam().unopenable);

    EXPECT_EQ(ErrorOf([&] { EnumerateSerialPorts(ports); }), GetParam().message);
    // The walk has parent keys open when a deeper one fails, so the exception path has to close
    // those too.
    EXPECT_EQ(platform.OpenKeys(), 0);
}

// One row for each depth of the tree. The first three texts give the full path; the instance level
// shortens the middle to "..." and keeps only the last part, 0E.
INSTANTIATE_TEST_SUITE_P(
    EveryLevel, EnumTreeErrorTest,
    ::testing::Values(
        TreeError{u"Enum", u"Could not read from HKLM\\Enum"},
        TreeError{u"Enum\\BIOS", u"Could not read from HKLM\\Enum\\BIOS"},
        TreeError{u"Enum\\BIOS\\*PNP0501", u"Could not read from HKLM\\Enum\\BIOS\\*PNP0501"},
        TreeError{u"Enum\\BIOS\\*PNP0501\\0E", u"Could not read from HKLM\\Enum\\...\\0E"}));

TEST_F(EnumTreeTest, RecordsFoundBeforeAnErrorStay) {
    AddInstance(u"BIOS\\*PNP0501\\0D", u"COM1", u"");
    AddInstance(u"BIOS\\*PNP0501\\0E", u"COM2", u"");
    platform.FailOpening(u"Enum\\BIOS\\*PNP0501\\0E");
    // Called only to absorb the exception; the text is checked by the parameterised test above.
    ErrorOf([&] { EnumerateSerialPorts(ports); });
    // Friendly name and description are still empty here, though a completed walk would have
    // filled them with COM1. The filling comes after the walk, and the error skips it.
    ExpectRecords(ports, {Record(u"\\\\.\\COM1", u"COM1", u"", 0, u"")});
}

class DeviceInterfaceTest : public EnumerationTest {
  protected:
    DeviceInterfaceTest() { UseVersion(10, serial::VER_PLATFORM_WIN32_NT); }
};

TEST_F(DeviceInterfaceTest, ListsNamedAndDescribedPortsWithTheirUsbLocation) {
    // Each entry holds a path, a friendly name, a description and a location text. The USB flag
    // follows the location and is case-sensitive: "USB-Serial Converter" gives 1, "usb port" gives
    // 0. The last two entries each lack a name or a description and are left out.
    platform.interfaces = {
        {u"\\\\?\\acpi#pnp0501#1", u"Communications Port (COM1)", u"Communications Port",
         u"Port_#0001"},
        {u"\\\\?\\usb#vid_0403#2", u"USB Serial Port (COM4)", u"USB Serial Port",
         u"USB-Serial Converter"},
        {u"\\\\?\\usb#vid_067b#3", u"COM6", u"Prolific (COM6)", u"usb port"},
        {u"\\\\?\\x#4", std::nullopt, u"No friendly name", u"USB"},
        {u"\\\\?\\x#5", u"COM9", std::nullopt, u"USB"},
    };

    EnumerateSerialPorts(ports);

    // The class and flags are part of the contract: only COM port interfaces of devices that are
    // present are asked for.
    EXPECT_EQ(platform.requestedClass, serial::GUID_DEVINTERFACE_COMPORT);
    EXPECT_EQ(platform.requestedFlags, serial::DIGCF_PRESENT | serial::DIGCF_DEVICEINTERFACE);
    ExpectRecords(ports, {Record(u"\\\\?\\acpi#pnp0501#1", u"", u"Communications Port (COM1)", 0,
                                 u"Communications Port"),
                          Record(u"\\\\?\\usb#vid_0403#2", u"", u"USB Serial Port (COM4)", 1,
                                 u"USB Serial Port"),
                          // A description the method found is never cut.
                          Record(u"\\\\?\\usb#vid_067b#3", u"", u"COM6", 0, u"Prolific (COM6)")});
    EXPECT_EQ(platform.OpenDeviceSets(), 0);
}

TEST_F(DeviceInterfaceTest, ErrorsCarryTheSystemCodeAndReleaseTheSetFirst) {
    // The second path has 129 characters, one more than the longest that fits, so the first port
    // is listed before the call fails.
    platform.interfaces = {{u"\\\\?\\a", u"COM1", u"Port", std::nullopt},
                           {std::u16string(129, u'p'), u"COM2", u"Port", std::nullopt}};
    EXPECT_EQ(ErrorOf([&] { EnumerateSerialPorts(ports); }),
              u"SetupDiGetDeviceInterfaceDetail failed. (err=7a)");
    EXPECT_EQ(ports.size(), 1u);
    EXPECT_EQ(platform.OpenDeviceSets(), 0);

    // Drops the overlong path; otherwise its error would come again and hide the one scripted
    // next.
    platform.interfaces.resize(1);
    platform.interfaceFailure = {{1, 0x1d}};
    EXPECT_EQ(ErrorOf([&] { EnumerateSerialPorts(ports); }),
              u"SetupDiEnumDeviceInterfaces failed. (err=1d)");
    EXPECT_EQ(platform.OpenDeviceSets(), 0);

    // The enumeration failure above is still scripted, yet this text is the one reported, because
    // the device set has to be obtained before its interfaces can be walked.
    platform.classDevicesError = 0xd;
    EXPECT_EQ(ErrorOf([&] { EnumerateSerialPorts(ports); }),
              u"SetupDiGetClassDevs failed. (err=d)");
}

TEST_F(DeviceInterfaceTest, ADevicePathOf128CharactersFits) {
    // The upper limit itself: 128 characters pass, and 129 fail in the test above.
    platform.interfaces = {{std::u16string(128, u'p'), u"COM1", u"Port", std::nullopt}};
    EnumerateSerialPorts(ports);
    EXPECT_EQ(ports.size(), 1u);
}

// The system's own layer: version 6 and SerialComm from the COM map, the devices directory's
// ports first; the machine's own ports follow, each now with a link of its own.
TEST(SystemEnumerationTest, ListsTheDevicesDirectoryPortsFirst) {
    BoxRecorder boxes;
    serial_test::TempDirectory devices;
    // com3 is created before com1, yet COM1 is expected first, so the order of creation plays no
    // part.
    std::filesystem::create_symlink("/dev/null", devices.Path() / "com3");
    std::filesystem::create_symlink("/dev/null", devices.Path() / "com1");
    setenv("VELLICOR_DOSDEVICES", devices.Path().c_str(), 1);
    // The map is kept for the session, so it has to be dropped after the variable is set;
    // otherwise an earlier test's map would be used.
    serial::ForgetSessionComMap();

    std::vector<SSerInfo> ports;
    EnumerateSerialPorts(ports);
    // Comes before the assertions, so a failing one cannot leave the variable set for later tests.
    unsetenv("VELLICOR_DOSDEVICES");

    // A lower bound only, since the machine running the test may add ports of its own.
    ASSERT_GE(ports.size(), 2u);
    ExpectRecords({ports[0], ports[1]},
                  {Record(u"", u"", u"COM1", 0, u"COM1"), Record(u"", u"", u"COM3", 0, u"COM3")});
    for (std::size_t i = 2; i < ports.size(); ++i) {
        EXPECT_NE(ports[i].friendlyName, u"COM1");
        EXPECT_NE(ports[i].friendlyName, u"COM3");
        // The digits after "COM" give the link's name: "COM12" has to have a link called com12 in
        // the directory.
        const std::u16string& name = ports[i].friendlyName;
        EXPECT_TRUE(std::filesystem::is_symlink(
            devices.Path() / ("com" + std::string(name.begin() + 3, name.end()))));
    }
}

}  // namespace
