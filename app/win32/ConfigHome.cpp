#include "app/ConfigHome.h"

#include <cstdlib>

namespace vellicor {

// The roaming application data folder, wide so that a user name outside the ANSI code page
// survives.
std::filesystem::path ConfigHome() {
    if (const wchar_t* own = ::_wgetenv(L"VELLICOR_CONFIG_HOME"); own != nullptr && *own != L'\0') {
        return own;
    }
    if (const wchar_t* appData = ::_wgetenv(L"APPDATA"); appData != nullptr && *appData != L'\0') {
        return appData;
    }
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE");
        profile != nullptr && *profile != L'\0') {
        return std::filesystem::path(profile) / L"AppData" / L"Roaming";
    }
    return {};
}

}  // namespace vellicor
