/*
 * Turns a dialog and control id into a native window and acts on that window. Clicks, typing and
 * choices return false when it is null, hidden or disabled, since an operator could not use it
 * either. Actions for a modal dialog or box must be registered before the call that opens it,
 * because that call returns only once it is closed.
 */
#pragma once
// Drives the Win32 backend's real windows as the operator would, for the tests under Wine.

#include <chrono>
#include <functional>

#include "platform/Dialog.h"
#include "platform/win32/Win32Platform.h"

class Win32Harness {
  public:
    void Create(CDialog& dlg) { dlg.Create(); }

    bool Click(CDialog& dlg, int id) {
        platform::win32::NativeWindow button = platform::win32::WindowOf(dlg, id);
        if (!Usable(button)) {
            return false;
        }
        platform::win32::ClickNative(button);
        return true;
    }

    bool Type(CDialog& dlg, int id, const std::u16string& text) {
        platform::win32::NativeWindow edit = platform::win32::WindowOf(dlg, id);
        if (!Usable(edit)) {
            return false;
        }
        platform::win32::TypeNative(edit, text);
        return true;
    }

    bool Select(CDialog& dlg, int id, int index) {
        platform::win32::NativeWindow combo = platform::win32::WindowOf(dlg, id);
        // Indices run from 0 to the count less one: with 3 entries, 2 is chosen and 3 is refused.
        if (!Usable(combo) || index < 0 || index >= platform::win32::ComboCount(combo)) {
            return false;
        }
        platform::win32::ChooseNative(combo, index);
        return true;
    }

    bool PressEnter(CDialog& dlg) { return Key(dlg, true); }
    bool PressEscape(CDialog& dlg) { return Key(dlg, false); }

    // Runs the thread's message loop until done() holds; gives up after 10 s of real time.
    bool ServeUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // A condition that already holds returns without serving messages. The deadline is checked
        // only between rounds, so a slow handler can overrun it.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            platform::win32::ServeMessages(10);
        }
        return true;
    }

    // The template id is ignored: the action runs in whichever modal dialog comes next.
    void InNextModalDialog(UINT, std::function<void(CDialog&)> act) {
        platform::win32::WhenNextModalRuns(std::move(act));
    }

    void InNextBox(std::function<void()> act) {
        platform::win32::WhenNextBoxShows(
            [act = std::move(act)](platform::win32::NativeWindow) { act(); });
    }

  private:
    static bool Usable(platform::win32::NativeWindow window) {
        return window != nullptr && platform::win32::IsNativeEnabled(window) &&
               platform::win32::IsNativeVisible(window);
    }

    // Only a null window is refused here; unlike Click, a hidden or disabled dialog still gets the
    // key.
    bool Key(CDialog& dlg, bool enter) {
        platform::win32::NativeWindow window = platform::win32::WindowOf(dlg);
        if (window == nullptr) {
            return false;
        }
        platform::win32::PressKeyNative(window, enter);
        return true;
    }

    // Lives as long as the harness, so declare the harness before the dialogs, which are then
    // destroyed first.
    platform::win32::BackendScope scope;
};
