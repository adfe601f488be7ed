/*
 * Runs a program as a child with its output going to a file, and looks at its windows from
 * outside. StartProgram gives out a process handle that the caller owns, and WaitForProgram closes
 * it, so FindProgramWindow has to be called between the two. ControlTextOf needs only the window
 * found, not the handle.
 */
#include "platform/win32/Win32Process.h"

#include <windows.h>

#include <vector>

namespace platform::win32 {

ProgramHandle StartProgram(const std::u16string& commandLine, const std::u16string& directory,
                           const std::u16string& outputPath) {
    // TRUE makes the file's handle inheritable; without it the child would not receive the handle,
    // even though CreateProcessW is told to pass handles on.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output =
        CreateFileW(reinterpret_cast<const wchar_t*>(outputPath.c_str()), GENERIC_WRITE,
                    FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        return 0;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into its command line, so it gets a terminated copy of its own.
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(L'\0');
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       reinterpret_cast<const wchar_t*>(directory.c_str()), &startup, &process);
    // The child has its own inherited handle by now, so this one is closed whether or not the
    // start worked.
    CloseHandle(output);
    if (!started) {
        return 0;
    }
    CloseHandle(process.hThread);
    return reinterpret_cast<ProgramHandle>(process.hProcess);
}

int WaitForProgram(ProgramHandle program, unsigned timeoutMs) {
    HANDLE process = reinterpret_cast<HANDLE>(program);
    int code = -1;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
        DWORD exitCode = 0;
        GetExitCodeProcess(process, &exitCode);
        code = static_cast<int>(exitCode);
    } else {
        // The forced exit code 1 is not reported: code keeps its -1, which tells a timeout from an
        // ordinary exit with 1.
        TerminateProcess(process, 1);
    }
    CloseHandle(process);
    return code;
}

namespace {

struct ProgramWindowSearch {
    DWORD processId;
    const std::u16string* title;
    HWND found = nullptr;
};

// Named functions, not lambdas: a callback of the 32-bit system is stdcall.
BOOL CALLBACK WithProgramTitle(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<ProgramWindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // TRUE continues the enumeration and FALSE ends it, so the first match is the one kept.
    if (owner != s->processId || !IsWindowVisible(window) || NativeText(window) != *s->title) {
        return TRUE;
    }
    s->found = window;
    return FALSE;
}

}  // namespace

NativeWindow FindProgramWindow(ProgramHandle program, const std::u16string& title) {
    ProgramWindowSearch search{GetProcessId(reinterpret_cast<HANDLE>(program)), &title};
    EnumWindows(WithProgramTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::u16string ControlTextOf(NativeWindow dialog, int controlId) {
    // WM_GETTEXT itself: GetWindowText does not ask a window of another process.
    HWND control = GetDlgItem(static_cast<HWND>(dialog), controlId);
    if (control == nullptr) {
        return {};
    }
    wchar_t text[256] = {};
    const LRESULT n = SendMessageW(control, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    // The count leaves out the terminator, so at most 255 characters come back and longer text is
    // cut.
    return std::u16string(reinterpret_cast<const char16_t*>(text), n > 0 ? n : 0);
}

}  // namespace platform::win32
