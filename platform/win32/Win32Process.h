#pragma once
// Starting a program and finding its windows, for the tests that run the Windows program as an
// operator would (windows.h stays in Win32Process.cpp).

#include <cstdint>
#include <string>

#include "platform/win32/Win32Windows.h"

namespace platform::win32 {

// A started program; 0 is none.
using ProgramHandle = std::uintptr_t;

// Starts the command line in `directory` with the caller's environment, its standard output
// and error going to the file `outputPath` (created anew). 0 on failure.
ProgramHandle StartProgram(const std::u16string& commandLine, const std::u16string& directory,
                           const std::u16string& outputPath);
// Waits up to timeoutMs for the program to end; its exit code, or -1 when it still runs (it is
// then ended). The handle is released either way.
int WaitForProgram(ProgramHandle program, unsigned timeoutMs);
// A visible top-level window of the program with this title, or null.
NativeWindow FindProgramWindow(ProgramHandle program, const std::u16string& title);
// The text of a dialog's control, whatever process it belongs to.
std::u16string ControlTextOf(NativeWindow dialog, int controlId);

}  // namespace platform::win32
