// The program's data directory by the XDG rules, and the check that the log can be written.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/WorkingDirectory.h"
#include "tests/support/TempDirectory.h"

namespace {

// Environment variables belong to the whole process, so both are saved before each test and put
// back after it, whatever the test set.
class WorkingDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
            const char* value = getenv(name);
            // An unset variable is kept as nullopt, apart from an empty one, so that TearDown can
            // unset it again instead of leaving an empty value.
            saved_.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    void TearDown() override {
        // Must list the names in the order used by SetUp, because saved values are matched by
        // position.
        const char* names[] = {"HOME", "XDG_DATA_HOME"};
        for (std::size_t i = 0; i < saved_.size(); ++i) {
            if (saved_[i]) {
                setenv(names[i], saved_[i]->c_str(), 1);
            } else {
                unsetenv(names[i]);
            }
        }
    }

  private:
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(WorkingDirectoryTest, TheDataDirectoryFollowsTheXdgRules) {
    setenv("HOME", "/home/op", 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(vellicor::DataDirectory(), "/home/op/.local/share/vellicor");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(vellicor::DataDirectory(), "/data/vellicor");
    // Relative and empty values are ignored.
    setenv("XDG_DATA_HOME", "data", 1);
    EXPECT_EQ(vellicor::DataDirectory(), "/home/op/.local/share/vellicor");
    setenv("XDG_DATA_HOME", "", 1);
    EXPECT_EQ(vellicor::DataDirectory(), "/home/op/.local/share/vellicor");
}

TEST_F(WorkingDirectoryTest, TheLogDirectoryProblemNamesWhatStandsInTheWay) {
    vellicor::test_support::TempDirectory dir("vellicor-wd");
    EXPECT_EQ(vellicor::LogDirectoryProblem(dir.Path()), "");
    // /proc is an existing directory in which no files can be made, even by root, so the check
    // fails there whatever the user's rights.
    EXPECT_NE(vellicor::LogDirectoryProblem("/proc"), "");
    EXPECT_NE(vellicor::LogDirectoryProblem(dir.Path() / "missing"), "");
    { std::ofstream file(dir.Path() / "RevData"); }
    // The plain file made above takes the log folder's name. It is also the single entry counted
    // below, so anything left by the check would raise the count.
    EXPECT_EQ(vellicor::LogDirectoryProblem(dir.Path()), "RevData is not a directory");
    // Nothing is left behind by the check.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

}  // namespace
