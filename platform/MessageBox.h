#pragma once
// Message boxes with an OK button. Callable from any thread: a box raised on a worker thread is
// shown by the window thread while the worker waits for it to be closed; without an owner it
// leaves the windows usable meanwhile (see platform::Backend::ShowMessageBox).

#include <string>

#include "platform/WinTypes.h"

class CWnd;

// Shows the box and returns once the operator has closed it (IDOK). owner may be null.
// Without an installed backend the box is answered IDOK at once.
int ShowMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                   UINT type = MB_OK);

// A box captioned with the application's name.
int AfxMessageBox(const std::u16string& text, UINT type = MB_OK);
