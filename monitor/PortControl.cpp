#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "protocol/LineState.h"

namespace {

// The values display as it stands before any reply: the history panel empty and the zero texts
// of pressure, temperature, density and P20.
void ResetDisplay(CVellicorDlg& window) {
    window.historyEdit.SetWindowText(u"");
    window.pressureText.SetWindowText(u"0.00");
    window.temperatureText.SetWindowText(u"0.0");
    window.densityText.SetWindowText(u"0.00");
    window.p20Text.SetWindowText(u"0.00");
}

}  // namespace

void CVellicorDlg::OnOpenPort() {
    const int selection = portList.GetCurSel();
    if (selection < 0) {
        return;
    }
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr) {
        return;
    }
    // A port that cannot be opened has shown its own error box.
    if (app->OpenPortByIndex(static_cast<std::uint8_t>(selection)) != 0) {
        return;
    }
    openButton.EnableWindow(FALSE);
    closeButton.EnableWindow(TRUE);
    changeAddressButton.EnableWindow(TRUE);
    readDataButton.EnableWindow(TRUE);
    stopReadingButton.EnableWindow(TRUE);
    ResetDisplay(*this);
    // The port is open all the same; the operator only learns that the line is taken.
    if (app->master != nullptr && LineState != LINE_IDLE) {
        MessageBox(u"串口繁忙,请稍候重试！");
    }
}

void CVellicorDlg::OnClosePort() {
    const int selection = portList.GetCurSel();
    if (selection < 0) {
        return;
    }
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr || app->ClosePortByIndex(static_cast<std::uint8_t>(selection)) != 0) {
        MessageBox(u"串口断开失败.");
        return;
    }
    openButton.EnableWindow(TRUE);
    closeButton.EnableWindow(FALSE);
    StopReading();
    // StopReading enables these for a port that stays open; this one is closed now.
    changeAddressButton.EnableWindow(FALSE);
    readDataButton.EnableWindow(FALSE);
    stopReadingButton.EnableWindow(FALSE);
}

void CVellicorDlg::OnPortSelChange() {
    const int selection = portList.GetCurSel();
    std::int32_t open = 0;
    CVellicorApp* app = GetVellicorApp();
    if (app != nullptr && !app->stationTables.empty() && selection >= 0 &&
        static_cast<std::size_t>(selection) < app->stationTables.size()) {
        // Only an open port is closed: each suspension of its monitoring must be matched by the
        // resumption of the next opening.
        if (app->stationTables[CurrentPortIndex].portOpen == 1) {
            app->ClosePortByIndex(CurrentPortIndex);
        }
        CurrentPortIndex = static_cast<std::uint8_t>(selection);
        open = app->stationTables[CurrentPortIndex].portOpen;
    }
    openButton.EnableWindow(open == 0 ? TRUE : FALSE);
    closeButton.EnableWindow(open != 0 ? TRUE : FALSE);
    StopReading();
    changeAddressButton.EnableWindow(open != 0 ? TRUE : FALSE);
    readDataButton.EnableWindow(open != 0 ? TRUE : FALSE);
    stopReadingButton.EnableWindow(open != 0 ? TRUE : FALSE);
    ResetDisplay(*this);
    addressEdit.SetWindowText(u"");
    RememberChoices();
}
