/*
 * Starts a program with posix_spawnp and gathers its two output streams through pipes. Reading
 * happens only inside Pump, on the caller's thread: WaitForLine, Wait and Drain call it until they
 * have what they need, and the text piles up in out_ and err_. A pipe descriptor of -1 means that
 * stream has ended, and a set status_ means the child has been reaped.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace vellicor::test_support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The test's environment with `extra` added; an entry of the same name is replaced.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view current(*entry);
        const std::string_view name = current.substr(0, current.find('='));
        bool replaced = false;
        for (const std::string& e : extra) {
            // The '=' must follow directly, so PATHS=x does not replace PATH; the size test keeps
            // the index inside the string.
            replaced = replaced || (e.size() > name.size() &&
                                    e.compare(0, name.size(), name) == 0 && e[name.size()] == '=');
        }
        if (!replaced) {
            all.emplace_back(current);
        }
    }
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildSetup& setup) {
    int out[2];
    int err[2];
    // The pipe ends close on exec, so the child keeps just the copies that dup2 makes on
    // descriptors 1 and 2, which do not inherit the flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const std::vector<std::string> environment = EnvironmentWith(setup.environment);
    std::vector<char*> envp;
    for (const std::string& entry : environment) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!setup.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, setup.workingDirectory.c_str());
    }
    const int rc =
        posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report end of file and Pump would wait
    // for a stream already finished.
    close(out[1]);
    close(err[1]);
    outFd_ = out[0];
    errFd_ = err[0];
    // posix_spawnp returns the error number instead of setting errno. The destructor does not run
    // after a throwing constructor, so the read ends are closed here.
    if (rc != 0) {
        close(outFd_);
        close(errFd_);
        throw std::system_error(rc, std::generic_category(), "cannot start " + program);
    }
}

ChildProcess::~ChildProcess() {
    // Once reaped, the process id may belong to another process, so it must not be signalled.
    if (!status_) {
        kill(pid_, SIGTERM);
        if (!Wait(2s)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    if (outFd_ >= 0) {
        close(outFd_);
    }
    if (errFd_ >= 0) {
        close(errFd_);
    }
}

bool ChildProcess::Pump(Clock::time_point until) {
    while (outFd_ >= 0 || errFd_ >= 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // Zero still polls once without blocking, which Drain relies on: its deadline is already
        // past by a few microseconds, and the cast truncates that to 0.
        if (left.count() < 0) {
            return false;
        }
        // poll skips negative descriptors, so a closed stream keeps its slot and index 0 stays
        // standard output.
        std::array<pollfd, 2> fds{pollfd{outFd_, POLLIN, 0}, pollfd{errFd_, POLLIN, 0}};
        const int ready = poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready <= 0) {
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            int& fd = i == 0 ? outFd_ : errFd_;
            std::string& text = i == 0 ? out_ : err_;
            char buffer[4096];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fd);
                fd = -1;
            }
        }
        // Hand control back as soon as something came, so callers can look at it.
        return true;
    }
    return false;
}

std::optional<std::string> ChildProcess::WaitForLine(std::string_view needle,
                                                     std::chrono::milliseconds within,
                                                     std::size_t* from) {
    const auto until = Clock::now() + within;
    for (;;) {
        std::size_t start = from != nullptr ? *from : 0;
        for (std::size_t end; (end = out_.find('\n', start)) != std::string::npos;
             start = end + 1) {
            const std::string_view line(out_.data() + start, end - start);
            if (line.find(needle) != std::string_view::npos) {
                if (from != nullptr) {
                    *from = end + 1;
                }
                return std::string(line);
            }
        }
        // Tested after the search, so text already captured is found even with no time left; with
        // standard output closed no further line can come.
        if (Clock::now() >= until || outFd_ < 0) {
            return std::nullopt;
        }
        Pump(until);
    }
}

void ChildProcess::Signal(int signal) {
    kill(pid_, signal);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds within) {
    const auto until = Clock::now() + within;
    while (!status_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            // Death by SIGTERM, signal 15, gives 143.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= until) {
            return std::nullopt;
        }
        // A child blocked on a full pipe would never exit, so its output is read while waiting.
        if (outFd_ >= 0 || errFd_ >= 0) {
            Pump(until);
        } else {
            // Both pipes are closed, so the child is on its way out: look again shortly.
            poll(nullptr, 0, 5);
        }
    }
    // The child may have printed just before it exited, so what remains is collected before
    // returning.
    Drain();
    return status_;
}

void ChildProcess::Drain() {
    while (Pump(Clock::now())) {
        // what is left in the pipes
    }
}

const std::string& ChildProcess::Out() {
    Drain();
    return out_;
}

const std::string& ChildProcess::Err() {
    Drain();
    return err_;
}

}  // namespace vellicor::test_support
