// The COM map over a temporary devices directory and fake sysfs and /dev trees.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/posix/ComMap.h"
#include "tests/serial/SerialTestSupport.h"

namespace fs = std::filesystem;
using serial::BuildComMap;
using serial::ComMap;
using serial::ComMapEntry;
using serial::DevicesDirectoryFromEnvironment;

namespace {

// Builds throwaway sysfs, /dev and devices trees, runs BuildComMap over them and checks both the
// returned entries and the comN links left on disk. AddTty and PlugAdapter make hardware appear,
// Unplug takes it away, and Link plants links that were there beforehand. The links are the state
// that carries from one Map call to the next, so a second call in a test plays the part of the
// next start. The last test stands apart and checks how the devices directory is chosen from the
// environment.
class ComMapTest : public ::testing::Test {
  protected:
    ComMapTest() {
        fs::create_directories(devices());
        fs::create_directories(sys() / "class" / "tty");
        fs::create_directories(dev() / "serial" / "by-id");
        fs::create_directories(dev() / "serial" / "by-path");
    }

    fs::path devices() const { return root.Path() / "dosdevices"; }
    fs::path sys() const { return root.Path() / "sys"; }
    fs::path dev() const { return root.Path() / "dev"; }

    // A tty in the fake sysfs and its node in the fake /dev; withDevice false: a tty without
    // hardware (a console, a pty).
    void AddTty(const std::string& name, bool withDevice = true, const char* type = nullptr) {
        const fs::path dir = sys() / "class" / "tty" / name;
        fs::create_directories(dir);
        if (withDevice) {
            // The link's target is never created in the fake tree, so the presence of the "device"
            // entry has to be enough for the tty to count as hardware.
            fs::create_directory_symlink("../../devices/platform/serial8250", dir / "device");
        }
        // Without a type the file is absent, as for the USB ports here. A type of "0" marks a port
        // to be skipped.
        if (type != nullptr) {
            std::ofstream(dir / "type") << type << "\n";
        }
        // An ordinary file stands for the device node, which is enough for links to resolve to it.
        std::ofstream(dev() / name).put('\n');
    }

    // An adapter as udev shows it: the tty plus its by-id and by-path links.
    void PlugAdapter(const std::string& tty, const std::string& id, const std::string& where) {
        AddTty(tty);
        // The target is relative to the link's own directory: from dev/serial/by-id, two steps up
        // lead to dev and then to the node.
        fs::create_symlink("../../" + tty, dev() / "serial" / "by-id" / id);
        fs::create_symlink("../../" + tty, dev() / "serial" / "by-path" / where);
    }

    // Removes the tty, its node and its udev links, but leaves the links in the devices directory
    // alone, since they are what keeps a number reserved.
    void Unplug(const std::string& tty) {
        fs::remove_all(sys() / "class" / "tty" / tty);
        fs::remove(dev() / tty);
        for (const char* kind : {"by-id", "by-path"}) {
            for (const auto& link : fs::directory_iterator(dev() / "serial" / kind)) {
                // The link is read and not followed, because the node it names has just been
                // removed.
                if (fs::read_symlink(link.path()).filename() == tty) {
                    fs::remove(link.path());
                }
            }
        }
    }

    void Link(const std::string& name, const fs::path& target) {
        fs::create_symlink(target, devices() / name);
    }

    fs::path Target(int comNumber) const {
        // Reads one step of the link, so a test can tell a by-id or by-path target from the bare
        // node.
        return fs::read_symlink(devices() / ("com" + std::to_string(comNumber)));
    }

    ComMap Map(const fs::path& directory) const {
        return BuildComMap(directory.string(), sys().string(), dev().string());
    }
    ComMap Map() const { return Map(devices()); }

    // The entries as (number, path), paths relative to the temporary root.
    std::vector<std::pair<int, std::string>> Flat(const ComMap& map) const {
        std::vector<std::pair<int, std::string>> flat;
        for (const ComMapEntry& e : map.entries) {
            // The path is shortened as text, without following the comN link it names.
            flat.emplace_back(e.comNumber, fs::path(e.devicePath).lexically_relative(root.Path()));
        }
        return flat;
    }

    serial_test::TempDirectory root;
};

using Entries = std::vector<std::pair<int, std::string>>;

TEST_F(ComMapTest, PortsNoLinkReachesGetTheFreeNumbersAsLinksInTheFamiliesOrder) {
    Link("com2", "/dev/pts/7");  // a simulator's pseudo-terminal
    Link("com10", "/nowhere");
    // None of these names reserves a number: a link counts as lower-case "com" and a number from 1
    // to 255 without leading zeros or a suffix.
    for (const char* ignored : {"COM1", "com0", "com256", "com01", "comx", "com3.bak", "tty1"}) {
        Link(ignored, "/nowhere");
    }
    AddTty("ttyUSB0");
    // Added before ttyS2 on purpose: ttyS2 gets 1 and ttyS10 gets 3, so the order goes by number.
    // Sorted as text, "ttyS10" would come first.
    AddTty("ttyS10", true, "4");
    AddTty("ttyS2", true, "4");
    AddTty("ttyS3", true, "0");  // a serial-core placeholder without a UART
    AddTty("ttyACM0");
    AddTty("ttyAMA0", true, "1");
    AddTty("tty0", false);
    AddTty("ttyS4", false);
    AddTty("ttySAC0");  // not one of the families

    const ComMap map = Map();

    // The planted links that reach no listed port come first, then the ports. Numbers 2 and 10
    // stay taken although com10 points nowhere, so the new ports get 1, 3, 4, 5 and 6.
    EXPECT_EQ(Flat(map), (Entries{{2, "dosdevices/com2"},
                                  {10, "dosdevices/com10"},
                                  {1, "dosdevices/com1"},
                                  {3, "dosdevices/com3"},
                                  {4, "dosdevices/com4"},
                                  {5, "dosdevices/com5"},
                                  {6, "dosdevices/com6"}}));
    EXPECT_EQ(Target(1), dev() / "ttyS2");
    EXPECT_EQ(Target(3), dev() / "ttyS10");
    EXPECT_EQ(Target(4), dev() / "ttyUSB0");
    EXPECT_EQ(Target(5), dev() / "ttyACM0");
    EXPECT_EQ(Target(6), dev() / "ttyAMA0");
    EXPECT_TRUE(map.sessionOnlyReason.empty());
    // The next start finds them all linked, and lists them in the same order.
    EXPECT_EQ(Flat(Map()), Flat(map));
}

TEST_F(ComMapTest, AnAdapterIsLinkedByIdElseByPathAndKeepsItsNumberAcrossReplugs) {
    PlugAdapter("ttyUSB0", "usb-FTDI_A-if00-port0", "pci-0000:00:14.0-usb-0:1:1.0-port0");
    PlugAdapter("ttyUSB1", "usb-FTDI_B-if00-port0", "pci-0000:00:14.0-usb-0:2:1.0-port0");
    fs::remove(dev() / "serial" / "by-id" / "usb-FTDI_B-if00-port0");  // B has no serial number
    ASSERT_EQ(Flat(Map()), (Entries{{1, "dosdevices/com1"}, {2, "dosdevices/com2"}}));
    EXPECT_EQ(Target(1), dev() / "serial" / "by-id" / "usb-FTDI_A-if00-port0");
    EXPECT_EQ(Target(2), dev() / "serial" / "by-path" / "pci-0000:00:14.0-usb-0:2:1.0-port0");

    // A unplugged: its link stays listed (and keeps its number), pointing nowhere.
    Unplug("ttyUSB0");
    EXPECT_EQ(Flat(Map()), (Entries{{1, "dosdevices/com1"}, {2, "dosdevices/com2"}}));
    // fs::exists follows the link, so it is false here while the link itself is still in place.
    EXPECT_FALSE(fs::exists(devices() / "com1"));

    // A back under another node, and a new adapter C on A's old node.
    PlugAdapter("ttyUSB2", "usb-FTDI_A-if00-port0", "pci-0000:00:14.0-usb-0:3:1.0-port0");
    PlugAdapter("ttyUSB0", "usb-FTDI_C-if00-port0", "pci-0000:00:14.0-usb-0:1:1.0-port0");
    // A's by-id link now leads to ttyUSB2, so com1 works again without being rewritten. C sits on
    // A's old node but has another id, so it gets 3 and not 1.
    EXPECT_EQ(Flat(Map()),
              (Entries{{1, "dosdevices/com1"}, {2, "dosdevices/com2"}, {3, "dosdevices/com3"}}));
    EXPECT_EQ(Flat(Map()).size(), 3u);  // and no further links at the next start
    // Resolves both steps, from com1 to the by-id link and from there to the node.
    EXPECT_EQ(fs::canonical(devices() / "com1"), fs::canonical(dev() / "ttyUSB2"));
    EXPECT_EQ(Target(3), dev() / "serial" / "by-id" / "usb-FTDI_C-if00-port0");
}

TEST_F(ComMapTest, APortALinkReachesAppearsOnceUnderTheLinksNumber) {
    AddTty("ttyS0", true, "4");
    AddTty("ttyUSB0");
    fs::create_symlink("../../ttyUSB0", dev() / "serial" / "by-id" / "usb-X");
    Link("com5", dev() / "ttyS0");
    Link("com7", dev() / "serial" / "by-id" / "usb-X");  // reaches ttyUSB0 over two links

    EXPECT_EQ(Flat(Map()), (Entries{{5, "dosdevices/com5"}, {7, "dosdevices/com7"}}));
    // Number 1 was free, so a port counted a second time would have taken it.
    EXPECT_FALSE(fs::exists(devices() / "com1"));
}

TEST_F(ComMapTest, AnUnwritableDevicesDirectoryGivesSessionNumbersAndSaysWhy) {
    AddTty("ttyS0", true, "4");
    PlugAdapter("ttyUSB0", "usb-FTDI_A-if00-port0", "pci-0:1");
    // A regular file as the parent makes creating the directory fail with "Not a directory".
    // Permission bits would not do, as they do not stop a test run as root.
    std::ofstream(root.Path() / "file").put('x');
    const fs::path unwritable = root.Path() / "file" / "dosdevices";

    const ComMap map = Map(unwritable);

    // With no links to name, the entries carry the device paths themselves, and the adapter still
    // goes by its by-id path.
    EXPECT_EQ(Flat(map),
              (Entries{{1, "dev/ttyS0"}, {2, "dev/serial/by-id/usb-FTDI_A-if00-port0"}}));
    EXPECT_EQ(map.sessionOnlyReason, "vellicor: cannot write COM links into " +
                                         unwritable.string() +
                                         " (Not a directory); COM numbers of new ports hold for "
                                         "this session only");
    EXPECT_EQ(map.sessionOnlyReason.find('\n'), std::string::npos);

    // Without any devices directory the same, and nothing to say when nothing needs a number.
    EXPECT_EQ(Flat(BuildComMap("", sys().string(), dev().string())), Flat(map));
    EXPECT_TRUE(
        BuildComMap("", (root.Path() / "none").string(), dev().string()).sessionOnlyReason.empty());
}

TEST_F(ComMapTest, AMissingDevicesDirectoryIsMadeAndNumbersStopAt255) {
    EXPECT_TRUE(BuildComMap(devices().string(), (root.Path() / "none").string(), dev().string())
                    .entries.empty());
    // fs::remove takes a directory only when it is empty, which holds because the call above found
    // no port to link.
    fs::remove(devices());
    AddTty("ttyUSB0");
    EXPECT_EQ(Flat(Map()), (Entries{{1, "dosdevices/com1"}}));

    // With com1 from the call before, these links use up 1 to 254. ttyUSB1 gets the last number,
    // 255, and ttyUSB2 gets neither a link nor an entry.
    for (int n = 2; n <= 254; ++n) {
        Link("com" + std::to_string(n), "/nowhere");
    }
    AddTty("ttyUSB1");
    AddTty("ttyUSB2");
    const ComMap map = Map();
    ASSERT_EQ(map.entries.size(), 255u);
    EXPECT_EQ(Target(255), dev() / "ttyUSB1");
    EXPECT_FALSE(fs::exists(devices() / "com256"));
}

TEST(ComMapEnvironmentTest, TheDevicesDirectoryFollowsTheEnvironment) {
    struct Case {
        const char* dosdevices;
        const char* configHome;
        const char* home;
        std::string expected;
    };
    // A null pointer means the variable is unset. An empty or unset first variable falls through
    // to the configuration directory, a relative configuration directory is passed over for the
    // home directory, and with nothing set the result is empty.
    const Case cases[] = {
        {"/tmp/devs", "/cfg", "/home/u", "/tmp/devs"},
        {"", "/cfg", "/home/u", "/cfg/vellicor/dosdevices"},
        {nullptr, "relative", "/home/u", "/home/u/.config/vellicor/dosdevices"},
        {nullptr, nullptr, "/home/u", "/home/u/.config/vellicor/dosdevices"},
        {nullptr, nullptr, nullptr, ""},
    };
    auto set = [](const char* name, const char* value) {
        value != nullptr ? setenv(name, value, 1) : unsetenv(name);
    };
    const char* savedHome = std::getenv("HOME");
    // Copied into a string because the setenv calls below may invalidate the pointer that getenv
    // returned.
    const std::string home = savedHome != nullptr ? savedHome : "";
    for (const Case& c : cases) {
        set("VELLICOR_DOSDEVICES", c.dosdevices);
        set("XDG_CONFIG_HOME", c.configHome);
        set("HOME", c.home);
        EXPECT_EQ(DevicesDirectoryFromEnvironment(), c.expected);
    }
    unsetenv("VELLICOR_DOSDEVICES");
    unsetenv("XDG_CONFIG_HOME");
    set("HOME", savedHome != nullptr ? home.c_str() : nullptr);
}

}  // namespace
