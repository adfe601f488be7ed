#pragma once
// Names the calling thread for the system's tools (top, a debugger, Process Explorer): one file
// per system, posix/ThreadName.cpp and win32/NativeThreadName.cpp. A system that cannot name
// threads leaves it unnamed.

namespace serial {

// name: at most 15 characters (the POSIX limit).
void NameThisThread(const char* name);

}  // namespace serial
