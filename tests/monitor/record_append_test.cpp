// Two monitors started in one folder append to the same record: two real processes write
// through RecordFile at once, as fast as they can, and every piece of both reaches the file
// whole; the one that came second learns of the first.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

#include "tests/support/MonitorTestbed.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr long kPiecesEach = 5000;  // every open and write is a round trip to Wine's server
#else
constexpr long kPiecesEach = 20000;
#endif

// Starts the writer; a handle to wait for, or -1.
long long StartWriter(const fs::path& program, const std::vector<std::string>& args) {
#ifdef _WIN32
    // The runtime joins the arguments with blanks: each one quoted, for paths with blanks.
    std::vector<std::string> quoted;
    for (const std::string& arg : args) {
        quoted.emplace_back(1, '"').append(arg).push_back('"');
    }
    quoted.insert(quoted.begin(), std::string(1, '"').append(program.string()).append(1, '"'));
    std::vector<const char*> argv;
    for (const std::string& arg : quoted) {
        argv.push_back(arg.c_str());
    }
    argv.push_back(nullptr);
    return static_cast<long long>(_spawnv(_P_NOWAIT, program.string().c_str(), argv.data()));
#else
    std::vector<std::string> all{program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    return pid;
#endif
}

// The writer's exit status, or -1.
int WaitForWriter(long long writer) {
    int status = -1;
#ifdef _WIN32
    if (_cwait(&status, static_cast<intptr_t>(writer), 0) == -1) {
        return -1;
    }
    return status;
#else
    if (waitpid(static_cast<pid_t>(writer), &status, 0) < 0 || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
#endif
}

struct Count {
    long lost = 0;
    long broken = 0;
    long repeated = 0;
};

// Checks every line after the header against the pieces the two writers append.
Count CountPieces(const std::string& bytes, const std::vector<std::string>& tags) {
    Count count;
    std::map<std::string, std::vector<int>> seen;
    for (const std::string& tag : tags) {
        seen[tag].assign(kPiecesEach, 0);
    }
    std::size_t at = bytes.find("\r\n") + 2;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        const std::string line = bytes.substr(at, end - at);
        at = end + 2;
        const std::size_t first = line.find(',');
        const std::size_t second = line.find(',', first + 1);
        if (first == std::string::npos || second == std::string::npos ||
            seen.find(line.substr(0, first)) == seen.end()) {
            ++count.broken;
            continue;
        }
        const long n = std::strtol(line.c_str() + first + 1, nullptr, 10);
        const std::string filler = line.substr(second + 1);
        if (n < 0 || n >= kPiecesEach ||
            filler != std::string(static_cast<std::size_t>(10 + (n * 37) % 300),
                                  static_cast<char>('a' + n % 26))) {
            ++count.broken;
            continue;
        }
        ++seen[line.substr(0, first)][static_cast<std::size_t>(n)];
    }
    for (const auto& [tag, pieces] : seen) {
        for (int times : pieces) {
            count.lost += times == 0 ? 1 : 0;
            count.repeated += times > 1 ? times - 1 : 0;
        }
    }
    return count;
}

TEST(RecordAppend, TwoProcessesAppendingAtOnceLeaveEveryPieceWholeAndNoneLost) {
    const fs::path child = fs::absolute(RECORD_APPEND_CHILD);
    ASSERT_TRUE(fs::exists(child)) << child;
    vellicor::testing::TemporaryCurrentDirectory directory;
    const fs::path record = directory.Path() / "RevData" / "pieces.csv";
    fs::create_directory(record.parent_path());
    std::ofstream(record, std::ios::binary) << "tag,n,filler\r\n";

    const std::vector<std::string> tags{"A", "B"};
    std::vector<long long> writers;
    for (const std::string& tag : tags) {
        writers.push_back(
            StartWriter(child, {directory.Path().string(), tag, std::to_string(kPiecesEach)}));
        ASSERT_NE(writers.back(), -1);
    }
    for (const long long writer : writers) {
        EXPECT_EQ(WaitForWriter(writer), 0);
    }

    std::ifstream in(record, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const Count count = CountPieces(bytes.str(), tags);
    std::cout << "two writers, " << 2 * kPiecesEach << " pieces: " << count.lost << " lost, "
              << count.broken << " broken lines\n";
    EXPECT_EQ(count.lost, 0);
    EXPECT_EQ(count.broken, 0);
    EXPECT_EQ(count.repeated, 0);
    // The second writer to take the record's lock found it held by the first.
    EXPECT_NE(fs::exists(directory.Path() / "A.other-writer"),
              fs::exists(directory.Path() / "B.other-writer"));
}

}  // namespace
