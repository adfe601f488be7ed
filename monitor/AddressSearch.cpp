#include <array>
#include <cstdint>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "monitor/EngineState.h"
#include "monitor/MeasurementRecord.h"
#include "protocol/LineState.h"
#include "protocol/TransmitterRequests.h"

// The answer goes through the engine like any reply; being a function 3 reply it is neither
// parsed nor shown, so the operator still types the address in the Address field.
void CVellicorDlg::OnSearchAddress() {
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr) {
        return;
    }
    if (app->master != nullptr && LineState != LINE_IDLE) {
        MessageBox(u"串口繁忙,请稍候重试！");
        return;
    }

    std::array<std::uint8_t, 256> frame{};
    std::uint16_t length = 0;
    if (!BuildWithRetries(frame.data(), &length, BuildSearchRequest)) {
        return;
    }

    int tableIndex = -1;
    const auto tableCount = static_cast<std::uint8_t>(app->stationTables.size());
    for (std::uint8_t i = 0; i < tableCount; ++i) {
        if (app->stationTables[i].portOpen == 1) {
            tableIndex = i;
            break;
        }
    }
    if (tableIndex >= 0) {
        // The answer to the search ends no read.
        MeasurementRecord.read = {};
        // From now on a reply may open with any slave address.
        Engine.SearchSent(app->stationTables[tableIndex].portNumber);
    }
    if (tableIndex < 0 || SendRequest(tableIndex, frame.data(), length) != 0) {
        MessageBox(u"查找传感器地址信息发送错误,请稍候压下[搜索]按钮重试！");
    }
}
