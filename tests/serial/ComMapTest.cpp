// The COM map over a temporary devices directory and a fake sysfs tree.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "serial/posix/ComMap.h"
#include "tests/serial/SerialTestSupport.h"

namespace fs = std::filesystem;
using serial::BuildComMap;
using serial::ComMapEntry;
using serial::DevicesDirectoryFromEnvironment;

namespace {

class ComMapTest : public ::testing::Test {
  protected:
    ComMapTest() {
        fs::create_directories(devices());
        fs::create_directories(root.Path() / "sys" / "class" / "tty");
    }

    fs::path devices() const { return root.Path() / "dosdevices"; }
    std::string sysfs() const { return (root.Path() / "sys").string(); }

    // A tty in the fake sysfs; withDevice false: a tty without hardware (a console, a pty).
    void AddTty(const std::string& name, bool withDevice = true, const char* type = nullptr) {
        const fs::path dir = root.Path() / "sys" / "class" / "tty" / name;
        fs::create_directories(dir);
        if (withDevice) {
            fs::create_directory_symlink("../../devices/platform/serial8250", dir / "device");
        }
        if (type != nullptr) {
            std::ofstream(dir / "type") << type << "\n";
        }
    }

    void Link(const std::string& name, const std::string& target = "/dev/ttyUSB7") {
        fs::create_symlink(target, devices() / name);
    }

    std::vector<ComMapEntry> Map() const {
        return BuildComMap(devices().string(), sysfs(), "/dev");
    }

    serial_test::TempDirectory root;
};

std::vector<std::pair<int, std::string>> Flat(const std::vector<ComMapEntry>& map) {
    std::vector<std::pair<int, std::string>> flat;
    for (const ComMapEntry& e : map) {
        flat.emplace_back(e.comNumber, e.devicePath);
    }
    return flat;
}

TEST_F(ComMapTest, DevicesDirectoryEntriesComeFirstAndRealPortsTakeTheFreeNumbers) {
    Link("com2");
    Link("com10");
    Link("com255");
    for (const char* ignored : {"COM1", "com0", "com256", "com01", "comx", "com3.bak", "tty1"}) {
        Link(ignored);
    }
    AddTty("ttyUSB0");
    AddTty("ttyS10", true, "4");
    AddTty("ttyS2", true, "4");
    AddTty("ttyS3", true, "0");  // a serial-core placeholder without a UART
    AddTty("ttyACM0");
    AddTty("ttyAMA0", true, "1");
    AddTty("tty0", false);
    AddTty("ttyS4", false);
    AddTty("ttySAC0");  // not one of the families

    const std::string d = devices().string();
    EXPECT_EQ(Flat(Map()), (std::vector<std::pair<int, std::string>>{
                               {2, d + "/com2"},
                               {10, d + "/com10"},
                               {255, d + "/com255"},
                               {1, "/dev/ttyS2"},
                               {3, "/dev/ttyS10"},
                               {4, "/dev/ttyUSB0"},
                               {5, "/dev/ttyACM0"},
                               {6, "/dev/ttyAMA0"},
                           }));
}

TEST_F(ComMapTest, MissingDirectoriesGiveNothingAndNumbersStopAt255) {
    EXPECT_TRUE(
        BuildComMap((root.Path() / "none").string(), (root.Path() / "none").string(), "/dev")
            .empty());

    for (int n = 1; n <= 254; ++n) {
        Link("com" + std::to_string(n));
    }
    AddTty("ttyUSB0");
    AddTty("ttyUSB1");
    const auto map = Map();
    ASSERT_EQ(map.size(), 255u);
    EXPECT_EQ(map.back().comNumber, 255);
    EXPECT_EQ(map.back().devicePath, "/dev/ttyUSB0");
}

TEST(ComMapEnvironmentTest, TheDevicesDirectoryFollowsTheEnvironment) {
    struct Case {
        const char* dosdevices;
        const char* configHome;
        const char* home;
        std::string expected;
    };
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
