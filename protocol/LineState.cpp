#include "protocol/LineState.h"

#include "platform/Wnd.h"
#include "protocol/ModbusMaster.h"
#include "protocol/ProtocolContext.h"

std::int32_t LineState = LINE_IDLE;

void SetLineState(int value) {
    CModbusMaster* master = CurrentMaster();
    if (master == nullptr) {
        return;
    }
    LineState = value;
    if (CWnd* owner = master->ownerWindow) {
        // Synchronous: the engine's handler may change the state again, nested inside this call.
        owner->SendMessage(WM_MODBUS_STEP, STEP_EVENT_ID, value);
    }
}
