#include "app/TrendMenu.h"

#include <string>
#include <utility>

#include "platform/Menu.h"

namespace {

// Installed once by the program before the main window runs; window thread only.
TrendWindowOpener& InstalledOpener() {
    static TrendWindowOpener opener;
    return opener;
}

}  // namespace

TrendWindowOpener InstallTrendWindowOpener(TrendWindowOpener opener) {
    return std::exchange(InstalledOpener(), std::move(opener));
}

void AppendTrendMenuItem(CMenu& systemMenu) {
    if (InstalledOpener()) {
        systemMenu.AppendMenu(MF_STRING, IDM_TRENDWINDOW, std::u16string(kTrendMenuText));
    }
}

bool OpenTrendWindowFor(UINT command, CWnd& owner) {
    if ((command & 0xFFF0) != IDM_TRENDWINDOW || !InstalledOpener()) {
        return false;
    }
    // A copy: opening may install another opener.
    TrendWindowOpener opener = InstalledOpener();
    opener(owner);
    return true;
}
