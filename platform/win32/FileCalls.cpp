#include "platform/FileCalls.h"

#include <windows.h>
// After windows.h, which they need.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cwchar>

namespace platform {
namespace {

// Wide paths, and binary files so that the UTF-16 bytes reach the disk unchanged.

// errno for the system's error, as the runtime's own calls would set it.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        default:
            return EIO;
    }
}

int Fail(DWORD error) {
    errno = ErrnoOf(error);
    return -1;
}

HANDLE HandleOf(int file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(file));
}

// The mutex the appending writers of one file take turns by, named after the file's volume and
// index so that every path to it finds the same one; null when there is none.
HANDLE AppendTurn(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file, &info)) {
        return nullptr;
    }
    wchar_t name[64];
    swprintf(name, sizeof name / sizeof name[0], L"Local\\vellicor-append-%08lx-%08lx%08lx",
             static_cast<unsigned long>(info.dwVolumeSerialNumber),
             static_cast<unsigned long>(info.nFileIndexHigh),
             static_cast<unsigned long>(info.nFileIndexLow));
    return CreateMutexW(nullptr, FALSE, name);
}

}  // namespace

bool PathExists(const std::filesystem::path& path) {
    // Attributes of the name itself: a dangling link is there too.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeDirectory(const std::filesystem::path& path) {
    return ::_wmkdir(path.c_str()) == 0;
}

int OpenFile(const std::filesystem::path& path, bool forWriting, bool* created) {
    // Appending only (no FILE_WRITE_DATA): the system puts every write at the end, whoever else
    // appends. The reparse-point flag opens a link itself, which is then refused, so a planted
    // link never leads to its target and a dangling one makes nothing.
    const DWORD access =
        forWriting ? FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE
                   : GENERIC_READ;
    const HANDLE handle =
        CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, forWriting ? OPEN_ALWAYS : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            errno = EISDIR;
            return -1;
        }
        return Fail(error);
    }
    // OPEN_ALWAYS says whether the file was there before.
    const bool made = forWriting && GetLastError() != ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION info{};
    int refusal = 0;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        refusal = kErrorNotRegularFile;
    } else if (!GetFileInformationByHandle(handle, &info)) {
        refusal = ErrnoOf(GetLastError());
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refusal = kErrorSymbolicLink;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refusal = EISDIR;
    }
    if (refusal != 0) {
        CloseHandle(handle);
        errno = refusal;
        return -1;
    }
    const int file = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle),
                                     _O_BINARY | (forWriting ? _O_APPEND : _O_RDONLY));
    if (file < 0) {
        CloseHandle(handle);
        errno = EMFILE;
    } else if (created != nullptr) {
        *created = made;
    }
    return file;
}

long long WriteSome(int file, const char* data, std::size_t size) {
    const HANDLE handle = HandleOf(file);
    // The handle may only append and the write goes to the end (FILE_WRITE_TO_END_OF_FILE), which
    // Windows does as one step. Wine finds the end and then writes, so two processes could
    // write at the same end: they take turns by a mutex named after the file.
    const HANDLE turn = AppendTurn(handle);
    if (turn != nullptr) {
        WaitForSingleObject(turn, INFINITE);
    }
    OVERLAPPED atEnd{};
    atEnd.Offset = 0xFFFFFFFF;
    atEnd.OffsetHigh = 0xFFFFFFFF;
    DWORD written = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    const bool ok = WriteFile(handle, data, chunk, &written, &atEnd) != 0;
    const DWORD error = GetLastError();
    if (turn != nullptr) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
    return ok ? static_cast<long long>(written) : Fail(error);
}

long long ReadSome(int file, char* buffer, std::size_t size) {
    return ::_read(file, buffer, static_cast<unsigned>(size));
}

long long ReadSomeAt(int file, long long offset, char* buffer, std::size_t size) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
    DWORD got = 0;
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(HandleOf(file), buffer, chunk, &got, &at)) {
        const DWORD error = GetLastError();
        return error == ERROR_HANDLE_EOF ? 0 : Fail(error);
    }
    return got;
}

long long FileSize(int file) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(HandleOf(file), &size)) {
        return Fail(GetLastError());
    }
    return size.QuadPart;
}

LockOutcome TryLockFile(int file) {
    OVERLAPPED at{};
    if (LockFileEx(HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   0xFFFFFFFF, 0xFFFFFFFF, &at)) {
        return LockOutcome::Taken;
    }
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION
               ? LockOutcome::HeldElsewhere
               : LockOutcome::Failed;
}

void CloseFile(int file) {
    ::_close(file);
}

}  // namespace platform
