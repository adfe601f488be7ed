#include "protocol/LineState.h"

#include "app/VellicorApp.h"
#include "platform/Wnd.h"
#include "protocol/ModbusMaster.h"

std::int32_t LineState = LINE_IDLE;

void SetLineState(int value) {
    CVellicorApp* app = GetVellicorApp();
    if (app == nullptr || app->master == nullptr) {
        return;
    }
    LineState = value;
    if (CWnd* owner = app->master->ownerWindow) {
        // Synchronous: the engine's handler may change the state again, nested inside this call.
        owner->SendMessage(WM_MODBUS_STEP, STEP_EVENT_ID, value);
    }
}
