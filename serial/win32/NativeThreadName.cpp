// SetThreadDescription came with Windows 10 1607: looked up, so that the program still starts on
// the older versions it supports, where threads stay unnamed.

#include <windows.h>

#include <string>

#include "serial/ThreadName.h"

namespace serial {

void NameThisThread(const char* name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) {
        return;
    }
    const auto setDescription = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (setDescription == nullptr) {
        return;
    }
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    setDescription(GetCurrentThread(), wide.c_str());
}

}  // namespace serial
