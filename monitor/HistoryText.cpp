#include "monitor/HistoryText.h"

#include "platform/TextFunctions.h"
#include "protocol/TransmitterRequests.h"

namespace {

const std::u16string kNoResponseText =
    u"没有收到变送器的回应.(#请确认地址是否正确或者变送器的电气连接是否正常.)\r\n";

}  // namespace

std::u16string RequestHistoryEntry(const std::u16string& clock, int comNumber, int slaveAddress) {
    return clock + u" " + FormatText("上位机向SerialPort: COM%d ", comNumber) +
           FormatText("Address: %d 发送读取参数命令．\r\n", slaveAddress);
}

std::u16string ValuesHistoryEntry(const std::u16string& clock, const ValueTexts& values) {
    return HistorySeparator + clock + u" 变送器参数：\r\nP20 = " + values[REG_P20] +
           u"Bara || Temperature = " + values[REG_TEMPERATURE] + u"C || Pressure = " +
           values[REG_PRESSURE] + u"Bara || Density = " + values[REG_DENSITY] + u"Kg/m3\r\n";
}

std::u16string NoResponseHistoryEntry(const std::u16string& clock) {
    return HistorySeparator + clock + kNoResponseText;
}

std::u16string PanelWithEntry(const std::u16string& panel, const std::u16string& entry, bool trim) {
    std::u16string text;
    text.reserve(entry.size() + panel.size() + 2);
    // The CR LF goes after the old text, at the very end of the panel, on every addition.
    text.append(entry).append(panel).append(u"\r\n");
    // A panel that only ever gets untrimmed entries (requests answered by exceptions) is cut
    // too, once it has grown well past the limit.
    if ((trim || text.size() > kHistoryPanelUntrimmedLimit) && text.size() > kHistoryPanelLimit) {
        text.resize(kHistoryPanelLimit);
    }
    return text;
}
