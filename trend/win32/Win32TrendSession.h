#pragma once
// The Windows program's trend: keeps this session's rows from start-up on, and opens the trend
// window (drawn by platform/win32/Win32TrendWindow) with the measurement record's rows of the
// last 7 days before them plus this session's; an open window follows new rows.

#include <filesystem>
#include <memory>

#include "app/TrendMenu.h"
#include "monitor/MeasurementRow.h"
#include "platform/win32/Win32TrendWindow.h"
#include "trend/SessionTrend.h"
#include "trend/TrendViewState.h"

class CWnd;

namespace trend {

// What the window draws for the state: the four plots, the drift label (or, while the record is
// read, that it is), the hint.
platform::win32::TrendPicture BuildTrendPicture(const TrendViewState& view, bool reading);

class Win32TrendSession : public MeasurementListener, private platform::win32::TrendWindowEvents {
  public:
    explicit Win32TrendSession(std::filesystem::path recordDirectory);
    ~Win32TrendSession() override;
    Win32TrendSession(const Win32TrendSession&) = delete;
    Win32TrendSession& operator=(const Win32TrendSession&) = delete;

    void OnMeasurement(const MeasurementRow& row) override;

    // Opens the window owned by the main window (or brings the open one to the front).
    void Open(CWnd& owner);

    // The open window, or null; what it shows.
    platform::win32::NativeWindow Window() const { return window_; }
    const TrendViewState& View() const { return view_; }
    // Whether the record is still being read (the window shows that it is).
    bool Reading() const { return load_ != nullptr; }

  private:
    void Zoom(double notches, double pivot) override;
    void Select(double from, double to) override;
    void Pan(int direction) override;
    void ShowAll() override;
    void Closed() override;
    void Woken() override;
    void Redraw();

    SessionTrend session_;
    std::unique_ptr<RecordLoad> load_;  // while the record is read
    TrendViewState view_;
    platform::win32::NativeWindow window_ = nullptr;
};

// What the main window's system menu's trend item does: opens the session's window (a part of
// the program's context, app/ProgramContext.h).
TrendWindowOpener TrendWindowOpenerFor(Win32TrendSession& session);

}  // namespace trend
