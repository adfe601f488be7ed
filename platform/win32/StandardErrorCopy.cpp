// Standard error through a pipe: a thread of its own hands each piece to the original standard
// error (a console or a file when there is one) and to the text file. The thread sleeps in its
// read while nothing is said.
#include "platform/StandardErrorCopy.h"

#include <fcntl.h>
#include <io.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace {

struct Copy {
    std::mutex mutex;
    std::condition_variable drained;
    int original = -1;          // the standard error the program was given, or -1
    int pipeEnd = -1;           // the read end
    std::FILE* file = nullptr;  // opened with the first piece to copy
    std::filesystem::path dir;
    std::filesystem::path fallback;
    bool placed = false;
    bool ended = false;   // the reader saw the end of the pipe
    std::string waiting;  // said before the file was placed
};

Copy* copy = nullptr;

// Windows text: CR LF line ends.
std::string WithCrLf(const char* data, std::size_t size) {
    std::string text;
    text.reserve(size + 8);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n' && (i == 0 || data[i - 1] != '\r')) {
            text.push_back('\r');
        }
        text.push_back(data[i]);
    }
    return text;
}

std::FILE* OpenIn(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return ::_wfopen((dir / kStandardErrorFileName).c_str(), L"ab");
}

void WriteOut(Copy& c, const std::string& text) {
    if (c.file == nullptr && !text.empty()) {
        c.file = OpenIn(c.dir);
        if (c.file == nullptr) {
            c.file = OpenIn(c.fallback);
        }
    }
    if (c.file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), c.file);
        std::fflush(c.file);
    }
}

void Read(Copy& c) {
    char buffer[4096];
    for (;;) {
        const int got = ::_read(c.pipeEnd, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        if (c.original >= 0) {
            ::_write(c.original, buffer, static_cast<unsigned>(got));
        }
        const std::string text = WithCrLf(buffer, static_cast<std::size_t>(got));
        std::lock_guard lock(c.mutex);
        if (c.placed) {
            WriteOut(c, text);
        } else {
            c.waiting += text;
        }
    }
    std::lock_guard lock(c.mutex);
    c.ended = true;
    c.drained.notify_all();
}

// Started without a console (from a shortcut), stderr is tied to no descriptor at all (-2), and
// msvcrt does not reopen such a stream: it is tied to descriptor 2, which becomes the pipe.
void TieStandardErrorToADescriptor() {
    if (::_fileno(stderr) >= 0) {
        return;
    }
    if (std::freopen("NUL", "w", stderr) != nullptr) {
        std::setvbuf(stderr, nullptr, _IONBF, 0);
        return;
    }
#ifndef _UCRT
    stderr->_file = 2;
#endif
}

}  // namespace

void StartStandardErrorCopy() {
    if (copy != nullptr) {
        return;
    }
    int ends[2];
    if (::_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT) != 0) {
        return;
    }
    copy = new Copy;  // lives as long as the process
    copy->original = ::_dup(2);
    copy->pipeEnd = ends[0];
    std::fflush(stderr);
    TieStandardErrorToADescriptor();
    ::_dup2(ends[1], 2);
    if (const int fd = ::_fileno(stderr); fd >= 0 && fd != 2) {
        ::_dup2(ends[1], fd);
    }
    ::_close(ends[1]);
    std::thread(Read, std::ref(*copy)).detach();
}

void PlaceStandardErrorCopy(const std::filesystem::path& dir,
                            const std::filesystem::path& fallback) {
    if (copy == nullptr) {
        return;
    }
    std::lock_guard lock(copy->mutex);
    copy->dir = dir;
    copy->fallback = fallback;
    copy->placed = true;
    WriteOut(*copy, copy->waiting);
    copy->waiting.clear();
}

void FinishStandardErrorCopy() {
    if (copy == nullptr) {
        return;
    }
    // The last writer of the pipe goes: the reader takes what is left and sees its end.
    std::fflush(stderr);
    ::_dup2(copy->original >= 0 ? copy->original : ::_open("NUL", _O_WRONLY), 2);
    std::unique_lock lock(copy->mutex);
    copy->drained.wait_for(lock, std::chrono::seconds(2), [] { return copy->ended; });
    if (copy->file != nullptr) {
        std::fclose(copy->file);
        copy->file = nullptr;
    }
}

}  // namespace platform
