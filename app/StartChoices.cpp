#include <cstdio>
#include <string>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"

void CVellicorDlg::ApplyStartChoices() {
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr) {
        return;
    }
    std::string problem;
    vellicor::OperatorChoices choices = app->settings.Load(&problem);
    if (!problem.empty()) {
        std::fprintf(stderr, "vellicor: %s\n", problem.c_str());
    }
    const vellicor::OperatorChoices& given = app->commandLineChoices;
    if (given.comNumber != 0) {
        choices.comNumber = given.comNumber;
    }
    if (!given.address.empty()) {
        choices.address = given.address;
    }
    if (choices.comNumber != 0) {
        int index = -1;
        for (std::size_t i = 0; i < app->stationTables.size(); ++i) {
            if (app->stationTables[i].portNumber == choices.comNumber) {
                index = static_cast<int>(i);
            }
        }
        if (index >= 0) {
            // Nothing is open yet: the buttons stay as the first port left them.
            portList.SetCurSel(index);
            CurrentPortIndex = static_cast<std::uint8_t>(index);
        } else if (given.comNumber != 0) {
            // No other port stands in for the one asked for, so nothing is opened or read.
            portList.SetCurSel(-1);
            std::fprintf(stderr, "vellicor: COM%d is not among the ports: none is chosen\n",
                         given.comNumber);
        }
        // A remembered port that is gone (its adapter unplugged) leaves the first one chosen.
    }
    if (!choices.address.empty()) {
        addressEdit.SetWindowText(choices.address);
    }
}

void CVellicorDlg::RememberChoices() {
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr) {
        return;
    }
    vellicor::OperatorChoices choices;
    const int selection = portList.GetCurSel();
    if (selection >= 0 && static_cast<std::size_t>(selection) < app->stationTables.size()) {
        choices.comNumber = app->stationTables[static_cast<std::size_t>(selection)].portNumber;
    }
    choices.address = addressEdit.GetWindowText();
    if (const std::string problem = app->settings.Save(choices); !problem.empty()) {
        std::fprintf(stderr, "vellicor: %s\n", problem.c_str());
    }
}

void CVellicorDlg::OnAddressChange() {
    RememberChoices();
}
