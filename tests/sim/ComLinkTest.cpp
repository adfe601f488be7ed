/*
 * Checks which devices directory is chosen and how a ComLink object owns the symbolic link in it.
 * The directory tests pass the option and environment values straight to the lookup. The link
 * tests share a fixture with a temporary directory: constructing a ComLink makes or takes over
 * com4, and leaving its scope ends that ownership, so inner blocks mark where the destructor must
 * have run.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>

#include "sim/ComLink.h"
#include "tests/support/TempDirectory.h"

namespace vellicor::sim {
namespace {

namespace fs = std::filesystem;
using test_support::TempDirectory;
using ::testing::HasSubstr;

struct DirectoryCase {
    std::optional<std::string> option;
    DevicesEnvironment env;
    const char* expected;
};

TEST(ComLinkTest, DevicesDirectoryComesFromOptionThenEnvironment) {
    const DevicesEnvironment all{"/env/dos", "/xdg", "/home/u"};
    // Each row takes away the source that won before it. An empty variable counts as unset: "" in
    // the first place falls through to /xdg, and "" in the second falls through to the home
    // directory.
    for (const DirectoryCase& c : {
             DirectoryCase{"/opt/dos", all, "/opt/dos"},
             DirectoryCase{std::nullopt, all, "/env/dos"},
             DirectoryCase{std::nullopt, {"", "/xdg", "/home/u"}, "/xdg/vellicor/dosdevices"},
             DirectoryCase{
                 std::nullopt, {nullptr, "", "/home/u"}, "/home/u/.config/vellicor/dosdevices"},
         }) {
        EXPECT_EQ(ResolveDevicesDirectory(c.option, c.env), fs::path(c.expected));
    }
    EXPECT_THROW(ResolveDevicesDirectory(std::nullopt, {}), std::runtime_error);
}

class ComLinkInDirectory : public ::testing::Test {
  protected:
    TempDirectory temp;
    // Neither "a" nor "dosdevices" exists yet, so a test that does not make them itself needs
    // ComLink to create both levels.
    fs::path dir = temp.Path() / "a" / "dosdevices";
    fs::path link = dir / "com4";
};

TEST_F(ComLinkInDirectory, CreatesTheDirectoryAndLinkAndRemovesTheLink) {
    {
        const ComLink com(dir, 4, "/dev/null", false);
        EXPECT_EQ(com.Path(), link);
        EXPECT_EQ(fs::read_symlink(link), "/dev/null");
    }
    // symlink_status looks at the link itself. Following it would report on the target instead,
    // and a dangling link would pass as removed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(ComLinkInDirectory, ReplacesAStaleLink) {
    fs::create_directories(dir);
    // The target is never created, so the link dangles and may be replaced without force.
    fs::create_symlink(temp.Path() / "gone", link);
    const ComLink com(dir, 4, "/dev/null", false);
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
}

TEST_F(ComLinkInDirectory, ReplacesALinkToALiveDeviceOnlyWhenForced) {
    fs::create_directories(dir);
    fs::create_symlink("/dev/zero", link);
    try {
        const ComLink com(dir, 4, "/dev/null", false);
        FAIL() << "a live device's link was replaced";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("'/dev/zero' (use --force to replace it)"));
    }
    EXPECT_EQ(fs::read_symlink(link), "/dev/zero");

    const ComLink com(dir, 4, "/dev/null", true);
    EXPECT_EQ(fs::read_symlink(link), "/dev/null");
}

TEST_F(ComLinkInDirectory, NeverReplacesAFileThatIsNotALink) {
    fs::create_directories(dir);
    std::ofstream(link) << "keep";
    EXPECT_THROW(ComLink(dir, 4, "/dev/null", true), std::runtime_error);
    std::ifstream in(link);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(ComLinkInDirectory, LeavesALinkThatSomeoneElseHasTakenOver) {
    {
        const ComLink com(dir, 4, "/dev/null", false);
        fs::remove(link);
        // The link now has another target than the one ComLink gave it, so the destructor must
        // leave it in place.
        fs::create_symlink("/dev/zero", link);
    }
    EXPECT_EQ(fs::read_symlink(link), "/dev/zero");
}

}  // namespace
}  // namespace vellicor::sim
