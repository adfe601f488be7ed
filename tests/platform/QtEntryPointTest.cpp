// The real entry point in a child process: it shows the main window, writes its PNG, closes it
// after the set time and leaves with exit code 0 although a thread stays blocked.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

TEST(QtEntryPoint, RunsTheApplicationAndLeavesWithoutRunningDestructors) {
    const std::string png = "entry_point_main_window.png";
    std::remove(png.c_str());
    const std::string flash = "entry_point_cursor_flash.txt";
    std::remove(flash.c_str());
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "ASAN_OPTIONS=detect_leaks=0",
                                    "VELLICOR_SCREENSHOT=" + png, "VELLICOR_QUIT_AFTER_MS=800"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("VELLICOR_", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            entry.rfind("ASAN_OPTIONS=", 0) != 0) {
            env.push_back(entry);
        }
    }
    std::vector<char*> envp;
    for (auto& e : env) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    std::string program = VELLICOR_ENTRY_POINT_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);

    // A hang guard, not a measured time: the program normally ends within about a second.
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            FAIL() << "the program did not end: a destructor waited for the blocked thread?";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The text cursor blinks as the platform has it: a steady one looks like a hung program.
    std::ifstream flashTime(flash);
    int flashMs = 0;
    EXPECT_TRUE(flashTime >> flashMs);
    EXPECT_GT(flashMs, 0);
    FILE* file = std::fopen(png.c_str(), "rb");
    ASSERT_NE(file, nullptr) << "no PNG of the main window";
    unsigned char magic[4] = {};
    EXPECT_EQ(std::fread(magic, 1, 4, file), 4u);
    std::fclose(file);
    EXPECT_EQ(magic[1], 'P');
    EXPECT_EQ(magic[2], 'N');
    EXPECT_EQ(magic[3], 'G');
}

}  // namespace
