// The Windows folders: the known folder LocalAppData, and Windows' own text for a failure.
#include "platform/DataFolder.h"

#include <windows.h>
// After windows.h, which they need.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

namespace platform {
namespace {

std::filesystem::path LocalAppData() {
    PWSTR found = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &found))) {
        folder = found;
    }
    CoTaskMemFree(found);
    if (folder.empty()) {
        if (const wchar_t* variable = _wgetenv(L"LOCALAPPDATA"); variable != nullptr) {
            folder = variable;
        }
    }
    return folder;
}

// The system's text for the error, in UTF-8 and without the line end FormatMessage adds.
std::string ErrorText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = length > 0 ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                             wide.back() == L'.')) {
        wide.pop_back();
    }
    if (wide.empty()) {
        return "error " + std::to_string(error);
    }
    const std::u8string utf8 = std::filesystem::path(wide).u8string();
    return std::string(utf8.begin(), utf8.end());
}

}  // namespace

std::filesystem::path ProgramDataFolder() {
    const std::filesystem::path base = LocalAppData();
    return (base.empty() ? std::filesystem::path(L".") : base) / L"Vellicor";
}

std::string FileCreationProblem(const std::filesystem::path& dir) {
    // Removed by the system once closed; a name of this process, so two programs do not meet.
    const std::filesystem::path name =
        dir / (L".vellicor-write-test-" + std::to_wstring(GetCurrentProcessId()));
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return ErrorText(GetLastError());
    }
    CloseHandle(file);
    return {};
}

}  // namespace platform
