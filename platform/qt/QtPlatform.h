#pragma once
// The Qt 6 Widgets backend: real widgets built from the dialog templates, Qt timers (precise),
// QMessageBox boxes and nested Qt event loops for modal runs. Cross-thread sends arrive as
// queued events on the UI thread, which every Qt loop (modal dialogs and boxes included) serves.

#include <functional>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

class CWnd;
class CDialog;
class QWidget;
class QMessageBox;

namespace platform::qt {

// The program's entry point: creates the QApplication, installs the backend, runs the
// application object's InitInstance and leaves the process with exit code 0 without running
// static destructors (port threads may still be blocked in messages to windows that are gone).
// SIGTERM, SIGINT and SIGHUP close the boxes, dialogs and main window as the operator would,
// so the program ends as when its window is closed, with exit code 0.
//
// Environment, for end-to-end runs on the offscreen platform:
//   VELLICOR_SCREENSHOT=path     writes a PNG of the main window shortly after it is shown
//   VELLICOR_SCREENSHOT_AFTER_MS=n   ... n ms after it is shown instead of 500 ms
//   VELLICOR_QUIT_AFTER_MS=n     closes the main window (and any box above it) n ms after it
//                                is shown
[[noreturn]] int RunApplication(int argc, char** argv);

// The program's names on the desktop, before RunApplication: `programName` becomes the window
// class (WM_CLASS, which a desktop entry's StartupWMClass names) whatever the executable is
// called, and `desktopFileName` the desktop entry the windows belong to (the Wayland app id).
void SetDesktopIdentity(const char* programName, const char* desktopFileName);

// What SIGTERM, SIGINT and SIGHUP do: ends the program as the operator would
// (platform/ClosingPolicy.h), whatever is up; the request holds until the main window's run has
// ended.
void RequestProgramEnd();

// Creates a QApplication when none exists (tests).
void EnsureApplication();

// Installs the Qt backend for the program while it lives (one at a time).
class BackendScope {
  public:
    BackendScope();
    ~BackendScope();
    BackendScope(const BackendScope&) = delete;
    BackendScope& operator=(const BackendScope&) = delete;
};

// The widget showing a window or control; null when it has none.
QWidget* WidgetOf(const CWnd& window);
QWidget* WidgetOf(const CWnd& dialog, int controlId);

// Writes a PNG of a created dialog's window; false on failure.
bool WriteWindowPng(const CWnd& dialog, const std::string& path);

// The installed font family that stands in for a template's font name.
std::string MappedFontFamily(const std::u16string& templateFont);

// Test hooks: run once inside the next modal dialog's loop, or while the next box is open (the
// hook closes the box, e.g. box.accept()).
void WhenNextModalRuns(std::function<void(CDialog&)> act);
void WhenNextBoxShows(std::function<void(QMessageBox&)> act);

struct ShownBox {
    std::u16string caption;
    std::u16string text;
    UINT type = MB_OK;
};
// Every box shown since the backend was installed.
std::vector<ShownBox> ShownBoxes();

}  // namespace platform::qt
