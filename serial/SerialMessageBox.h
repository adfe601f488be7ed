#pragma once
// Every message box the serial layer raises goes through here, so that tests can watch them
// without a window backend.

#include <functional>
#include <string>

#include "platform/WinTypes.h"

class CWnd;

namespace serial {

// Shows the box with the platform's ShowMessageBox, or hands it to the test hook if one is
// installed. Callable from any thread.
int SerialMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                     UINT type);

using MessageBoxHook = std::function<int(CWnd* owner, const std::u16string& text,
                                         const std::u16string& caption, UINT type)>;

// Test seam: routes the serial layer's boxes to `hook` (an empty hook restores the platform's
// boxes). The hook runs on the thread that raised the box. Returns the hook that was installed.
MessageBoxHook SetMessageBoxHookForTesting(MessageBoxHook hook);

}  // namespace serial
