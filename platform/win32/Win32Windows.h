#pragma once
// The few Win32 window calls the backend needs, in plain C++ types. Win32Windows.cpp is the
// only file of the backend that includes windows.h; the framework's own headers declare many
// of the same names their own way, so the two never meet in one translation unit. No name here
// is one that windows.h turns into a macro.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform::win32 {

using NativeWindow = void*;  // an HWND

// What a dialog's window procedure hands on to the framework. Control handles are those of
// DialogControls, in template order.
class DialogEvents {
  public:
    virtual ~DialogEvents() = default;
    // WM_COMMAND from a control (null: from the dialog manager, Enter or Escape).
    virtual void Command(NativeWindow control, int id, int code) = 0;
    // WM_SYSCOMMAND; false lets the dialog manager handle it (move, minimise, ...).
    virtual bool SysCommand(std::uintptr_t command) = 0;
    // WM_CTLCOLORSTATIC for a control: true with a COLORREF when the framework chose a colour.
    virtual bool StaticTextColour(NativeWindow control, std::uint32_t& colour) = 0;
    virtual void Painting() = 0;
};

// The template's font face when its font has glyphs for every character of texts, else an
// installed face that has them (a Chinese one): a Wine prefix without a mapping of the dialog
// fonts would show the Chinese texts as empty boxes. Remembered per face.
std::u16string FaceWithGlyphs(const std::u16string& face, const std::u16string& texts);

// Creates a hidden modeless dialog from a DLGTEMPLATE in memory (see DialogTemplateBytes.h);
// null on failure. owner may be null.
NativeWindow CreateDialogFromBytes(const std::vector<std::uint8_t>& bytes, NativeWindow owner,
                                   DialogEvents* events);
void DestroyNativeWindow(NativeWindow window);
// The dialog's child windows in creation order, which is the template's order.
std::vector<NativeWindow> DialogControls(NativeWindow dialog);
// The dialog's base units (the pixels of 4 horizontal and 8 vertical dialog units).
void DialogBaseUnits(NativeWindow dialog, int& cx, int& cy);

void SetNativeText(NativeWindow window, const std::u16string& text);
std::u16string NativeText(NativeWindow window);
std::u16string NativeClassName(NativeWindow window);
void EnableNative(NativeWindow window, bool enabled);
bool IsNativeEnabled(NativeWindow window);
void ShowNative(NativeWindow window, bool visible);
bool IsNativeVisible(NativeWindow window);
void ActivateNative(NativeWindow window);
bool IsNativeIconic(NativeWindow window);
void RepaintNative(NativeWindow window);
void FocusFirstTabStop(NativeWindow dialog);

// Combo boxes.
void SetComboItems(NativeWindow combo, const std::vector<std::u16string>& items, int selection);
void SetComboSelection(NativeWindow combo, int selection);
int ComboSelection(NativeWindow combo);
int ComboCount(NativeWindow combo);

// Pictures: 32-bit pixels 0xAARRGGBB, rows from the top. A bitmap is drawn at the size the
// template gives its control.
struct Pixels {
    int width = 0;
    int height = 0;
    const std::uint32_t* data = nullptr;
};
// A rectangle in pixels (or dialog units, for DialogUnitsToPixels).
struct Bounds {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
Bounds BoundsInParent(NativeWindow window);  // in the parent's client area
Bounds ScreenBounds(NativeWindow window);    // the whole window on the screen
Bounds ClientBounds(NativeWindow window);
Bounds DialogUnitsToPixels(NativeWindow dialog, const Bounds& units);
// Centres a dialog on its owner window, kept whole on the owner's monitor; nothing without one.
void CentreOnOwner(NativeWindow dialog);

void SetPictureIcon(NativeWindow picture, const Pixels& pixels);
void SetPictureBitmap(NativeWindow picture, const Pixels& pixels);
void SetWindowIcons(NativeWindow window, const Pixels& big, const Pixels& small);

// Adds items to the window's system menu; separator when text is empty.
void AppendSystemMenuItem(NativeWindow window, std::uintptr_t id, const std::u16string& text);

// A message-only window of the calling thread: wake() makes `served` run on that thread from
// whatever loop it is in (modal dialogs and boxes included). Timers go to it too: `timer` gets
// the id of SetThreadTimer.
void CreateServiceWindow(std::function<void()> served, std::function<void(std::uintptr_t)> timer);
void WakeServiceWindow();  // any thread
void SetThreadTimer(std::uintptr_t id, unsigned elapseMs);
void KillThreadTimer(std::uintptr_t id);

// Runs the calling thread's loop, with the dialog manager's keys for every dialog, until done()
// holds after a message. With `dialog`, its owner is disabled meanwhile.
void RunLoop(NativeWindow dialog, const std::function<bool()>& done);
// Handles the messages that are there, or waits up to waitMs for one.
void ServeMessages(unsigned waitMs);
// Makes a waiting RunLoop or ServeMessages look at its condition again (the UI thread only).
void NudgeLoop();

// MessageBoxW with the owner's top-level window; the type bits are Windows' own. With
// ownerStaysUsable the box is modal to no window: the owner keeps its input (its Enter, Escape
// and Tab included) and the box stays in front of it.
int ShowNativeBox(NativeWindow owner, const std::u16string& text, const std::u16string& caption,
                  unsigned type, bool ownerStaysUsable = false);
// Ends the menu this thread has open (the system menu, say); false when none is.
bool EndNativeMenu();
// The calling thread's open window of the box class that is not one of `ours` (the newest), or
// null; its text and how to close it.
NativeWindow FindOpenBox(const std::vector<NativeWindow>& ours);
std::u16string BoxText(NativeWindow box);
NativeWindow BoxMessage(NativeWindow box);  // the static showing the text
void CloseBox(NativeWindow box);

// As the operator does it: a click, typed text replacing the edit's, a choice in a drop-down
// list, Enter or Escape in a dialog; the system menu command of a window.
void ClickNative(NativeWindow button);
void TypeNative(NativeWindow edit, const std::u16string& text);
void ChooseNative(NativeWindow combo, int index);
void PressKeyNative(NativeWindow dialog, bool enter);
// The same key through the thread's message queue, to the dialog's focused control, as the
// keyboard sends it; and the close box's command, as a click on it sends it.
void PostKeyNative(NativeWindow dialog, bool enter);
void PostCloseCommand(NativeWindow window);
// The window that owns a window, or null.
NativeWindow NativeOwner(NativeWindow window);
void ChooseSystemCommand(NativeWindow window, std::uintptr_t command);

// What the operator sees, for tests: whether a picture static shows an image, whether the
// window's font has glyphs for every character of text (no empty boxes), the text colour (a
// COLORREF) a static is drawn in after the dialog's WM_CTLCOLORSTATIC, and the texts of the
// system menu's items.
bool ShowsPicture(NativeWindow picture);
bool FontHasGlyphs(NativeWindow window, const std::u16string& text);
// Whether the window's text, wrapped in its font, fits its client area (nothing cut off).
bool ShowsWholeText(NativeWindow window);
std::uint32_t StaticColourOf(NativeWindow dialog, NativeWindow control);
std::vector<std::u16string> SystemMenuTexts(NativeWindow window);

}  // namespace platform::win32
