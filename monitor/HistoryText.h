#pragma once
// The history panel's entries and its rule of growth, as plain text functions.

#include <cstddef>
#include <string>

#include "monitor/ValueDecoding.h"

// Opens the values entry and the no-response entry of the history panel.
inline const std::u16string HistorySeparator = u"/*---------------------------\r\n";

// A trimmed history entry keeps the panel at most this many UTF-16 units long.
constexpr std::size_t kHistoryPanelLimit = 10000;
// Any addition cuts a panel longer than this back to kHistoryPanelLimit.
constexpr std::size_t kHistoryPanelUntrimmedLimit = 20000;

// "<clock> 上位机向SerialPort: COM5 Address: 1 发送读取参数命令．" and CR LF.
std::u16string RequestHistoryEntry(const std::u16string& clock, int comNumber, int slaveAddress);
// The separator, the clock and the four values, P20 first, each running into its unit.
std::u16string ValuesHistoryEntry(const std::u16string& clock, const ValueTexts& values);
// The separator, the clock and the no-response text.
std::u16string NoResponseHistoryEntry(const std::u16string& clock);

// The panel's text after an addition: the entry in front, CR LF after the old text; a trimmed
// addition cuts the whole to its first kHistoryPanelLimit units, and so does any addition that
// makes it longer than kHistoryPanelUntrimmedLimit.
std::u16string PanelWithEntry(const std::u16string& panel, const std::u16string& entry, bool trim);
