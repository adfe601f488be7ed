// Helpers of the real-time end-to-end tests: a workspace of temporary devices and working
// directories, the Qt event loop served until a condition holds, the operator's hand on the
// widgets of the Qt backend, and the log file's UTF-16LE text.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/TempDirectory.h"

class CWnd;
class CVellicorApp;
class CVellicorDlg;

namespace vellicor::e2e {

using Clock = std::chrono::steady_clock;

// A temporary tree with devices/ (named by VELLICOR_DOSDEVICES) and work/ (the current
// directory, where the communication log goes) while it lives; removed at the end.
class LiveWorkspace {
  public:
    explicit LiveWorkspace(const std::string& prefix);
    ~LiveWorkspace();
    LiveWorkspace(const LiveWorkspace&) = delete;
    LiveWorkspace& operator=(const LiveWorkspace&) = delete;

    const std::filesystem::path& Devices() const { return devices_; }
    const std::filesystem::path& Work() const { return work_; }

  private:
    test_support::TempDirectory root_;
    std::filesystem::path devices_;
    std::filesystem::path work_;
    std::filesystem::path previousDirectory_;
};

// Wires the application as its start-up does, short of running the window: a master whose owner
// is the window, the window as the main window, the station tables of the ports listed now.
void WireAsAtStartUp(CVellicorApp& app, CVellicorDlg& window);

// Runs the Qt loop until done() holds or the real-time limit has passed; returns done()'s last
// value.
bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds within);

// Clicks the button, if it is there, enabled and visible.
bool Click(const CWnd& window, int id);
// Selects the edit field's text and types over it key by key, if it is enabled and visible.
bool Type(const CWnd& window, int id, const std::u16string& text);

// A file of UTF-16LE text without a byte order mark; a missing file reads as empty.
std::u16string ReadUtf16Le(const std::filesystem::path& path);

bool Contains(const std::u16string& text, const std::u16string& part);
// Non-overlapping occurrences of `piece`.
int Count(const std::u16string& text, const std::u16string& piece);

}  // namespace vellicor::e2e
