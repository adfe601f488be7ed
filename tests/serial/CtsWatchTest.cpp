// The CTS helper's life: it reports each change through its eventfd, and ending it ends its
// thread and closes its descriptors at once, even while it is blocked in the driver's wait.

#include <dirent.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>

#include "serial/posix/CtsWatch.h"

namespace {

int CountEntries(const char* directory) {
    int count = 0;
    if (DIR* dir = opendir(directory)) {
        while (readdir(dir) != nullptr) {
            ++count;
        }
        closedir(dir);
    }
    return count;
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1;
}

// Stands for TIOCMIWAIT on a pipe: a byte written to the pipe is a change of CTS, and the wait
// blocks, as the driver's does, until a change or a signal.
int PipeWait(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) < 0) {
        return -1;  // EINTR when the helper is told to end
    }
    char c = 0;
    return read(fd, &c, 1) == 1 ? 0 : (errno = EIO, -1);
}

TEST(CtsWatchTest, ReportsChangesAndLeavesNoThreadOrDescriptorWhenItEnds) {
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    const int fdsBefore = CountEntries("/proc/self/fd");

    auto watch = serial::CtsWatch::Start(line[0], PipeWait);
    ASSERT_NE(watch, nullptr);
    // Counted once it runs: a sanitizer may start a thread of its own with the first one.
    const int threadsWith = CountEntries("/proc/self/task");
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore + 2);  // its own dup and its eventfd
    EXPECT_FALSE(Readable(watch->EventFd(), 0));
    ASSERT_EQ(write(line[1], "c", 1), 1);
    EXPECT_TRUE(Readable(watch->EventFd(), 2000));

    const auto before = std::chrono::steady_clock::now();
    watch.reset();  // the helper is blocked in its wait again
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(CountEntries("/proc/self/task"), threadsWith - 1);
    EXPECT_EQ(CountEntries("/proc/self/fd"), fdsBefore);
    close(line[0]);
    close(line[1]);
}

TEST(CtsWatchTest, ADriverWithoutTheWaitEndsTheHelperByItself) {
    int line[2];
    ASSERT_EQ(pipe(line), 0);
    // The real driver's wait on a pipe: ENOTTY, as on a pseudo-terminal.
    auto watch = serial::CtsWatch::Start(line[0]);
    ASSERT_NE(watch, nullptr);
    for (int i = 0; i < 200 && watch->Running(); ++i) {
        usleep(5000);
    }
    EXPECT_FALSE(watch->Running());
    watch.reset();
    close(line[0]);
    close(line[1]);
}

}  // namespace
