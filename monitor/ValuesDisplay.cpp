// The measured values: the four input registers of a station slot decoded to engineering values,
// shown in the real-time group and written to the history panel.

#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "monitor/ValueDecoding.h"
#include "protocol/TransmitterRequests.h"

void CVellicorDlg::ShowValues(std::uint8_t portIndex, std::uint8_t slaveAddress) {
    if (slaveAddress == 0) {
        return;
    }
    ValueTexts texts = ZeroValueTexts();
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr || app->stationTables.empty() || portIndex >= app->stationTables.size()) {
        return;
    }
    for (const KVRStationInfo& slot : app->stationTables[portIndex].stations) {
        if (slot.address != slaveAddress) {
            continue;
        }
        if (slot.registers.count > 0) {
            texts = DecodeValueTexts(slot.registers);
        }
        pressureText.SetWindowText(texts[REG_PRESSURE]);
        temperatureText.SetWindowText(texts[REG_TEMPERATURE]);
        densityText.SetWindowText(texts[REG_DENSITY]);
        p20Text.SetWindowText(texts[REG_P20]);
        AddHistoryEntry(ValuesHistoryEntry(clockText.GetWindowText(), texts), true);
    }
}

LRESULT CVellicorDlg::OnShowValues(WPARAM id, LPARAM) {
    if (id == SHOW_VALUES_ID) {
        ShowValues(CurrentPortIndex, CurrentAddress);
    }
    return 0;
}
