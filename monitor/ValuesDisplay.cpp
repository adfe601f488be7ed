// The measured values: the four input registers of a station slot decoded to engineering values,
// shown in the real-time group and written to the history panel.

#include <array>
#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/CommLog.h"
#include "platform/TextFunctions.h"
#include "protocol/TransmitterRequests.h"

namespace {

struct ValueRegister {
    std::uint16_t reg;
    double divisor;
    const char* format;
    const char16_t* zeroText;
};

// Indexed by register number.
constexpr std::array<ValueRegister, 4> kValueRegisters{{
    {REG_PRESSURE, 1000.0, "%.2lf", u"0.00"},
    {REG_TEMPERATURE, 100.0, "%.1lf", u"0.0"},
    {REG_DENSITY, 100.0, "%.2lf", u"0.00"},
    {REG_P20, 1000.0, "%.2lf", u"0.00"},
}};

// The transmitter's negative values are one short of two's complement: 65535 stands for 0.
int RawToSigned(std::uint16_t raw) {
    return raw > 32767 ? raw - 65535 : raw;
}

std::u16string DecodeRegister(const ValueRegister& reg, std::uint16_t raw) {
    return FormatText(reg.format, RawToSigned(raw) / reg.divisor);
}

}  // namespace

void CVellicorDlg::ShowValues(std::uint8_t portIndex, std::uint8_t slaveAddress) {
    if (slaveAddress == 0) {
        return;
    }
    std::array<std::u16string, 4> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        texts[i] = kValueRegisters[i].zeroText;
    }
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr || app->stationTables.empty() || portIndex >= app->stationTables.size()) {
        return;
    }
    for (const KVRStationInfo& slot : app->stationTables[portIndex].stations) {
        if (slot.address != slaveAddress) {
            continue;
        }
        if (slot.registers.count > 0) {
            for (std::size_t i = 0; i < texts.size(); ++i) {
                texts[i] = DecodeRegister(kValueRegisters[i], slot.registers.words[i]);
            }
        }
        const std::u16string& pressure = texts[REG_PRESSURE];
        const std::u16string& temperature = texts[REG_TEMPERATURE];
        const std::u16string& density = texts[REG_DENSITY];
        const std::u16string& p20 = texts[REG_P20];
        pressureText.SetWindowText(pressure);
        temperatureText.SetWindowText(temperature);
        densityText.SetWindowText(density);
        p20Text.SetWindowText(p20);
        // P20 leads the entry; each value runs straight into its unit.
        AddHistoryEntry(HistorySeparator + clockText.GetWindowText() + u" 变送器参数：\r\nP20 = " +
                            p20 + u"Bara || Temperature = " + temperature + u"C || Pressure = " +
                            pressure + u"Bara || Density = " + density + u"Kg/m3\r\n",
                        true);
    }
}

LRESULT CVellicorDlg::OnShowValues(WPARAM id, LPARAM) {
    if (id == SHOW_VALUES_ID) {
        ShowValues(CurrentPortIndex, CurrentAddress);
    }
    return 0;
}
