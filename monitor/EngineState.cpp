#include "monitor/EngineState.h"

std::array<std::uint8_t, 256> RxFrame{};
std::uint8_t RxLength = 0;
std::int32_t FrameClosed = 0;
std::int32_t RequestPort = 0;
std::int32_t RequestSlave = 0;
std::int32_t SearchMode = 0;
std::int32_t PollPortIndex = 0;
std::uint8_t PollSlotIndex = 0;
std::int32_t RxWrapped = 0;

std::int32_t AddressDialogOpen = 0;
CChgAddressDlg* ActiveAddressDialog = nullptr;

void ClearReceiveBuffer() {
    RxFrame[0] = 0;
    RxLength = 0;
    RxWrapped = 0;
}
