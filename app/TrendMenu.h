#pragma once
// The trend window belongs to the Qt program, which installs how to open it at start-up. Only
// then does the main window's system menu carry the trend item, below the About item.

#include <functional>
#include <string_view>

#include "platform/WinTypes.h"

class CMenu;
class CWnd;

// Command id of the trend item; apart from the About item's 0x0010 to 0x001F.
constexpr UINT IDM_TRENDWINDOW = 0x0020;
inline constexpr std::u16string_view kTrendMenuText = u"趋势图(&T)...";

using TrendWindowOpener = std::function<void(CWnd& owner)>;

// An empty opener removes it. Returns the opener that was installed. The program's context
// (app/ProgramContext.h) installs it.
TrendWindowOpener InstallTrendWindowOpener(TrendWindowOpener opener);

// Appends the trend item when an opener is installed.
void AppendTrendMenuItem(CMenu& systemMenu);

// Opens the trend window for a system command of the trend item; false for other commands.
bool OpenTrendWindowFor(UINT command, CWnd& owner);
