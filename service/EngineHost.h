#pragma once
// The monitor's main window and engine without a window: the application object, its station
// tables built from the machine's ports, and CVellicorDlg on the headless backend with the
// system clock. The service acts on it as the operator would (choose the port, open it, start
// the reading), with every configured slave address registered for polling, so the read
// sequencer walks them in turn. Main thread only.

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/Session.h"

class CVellicorApp;
class CVellicorDlg;

namespace vellicor {
class ProgramContext;
}

namespace vellicor::service {

class EngineHost {
  public:
    EngineHost();
    ~EngineHost();
    EngineHost(const EngineHost&) = delete;
    EngineHost& operator=(const EngineHost&) = delete;

    platform::headless::Session& Session() { return *session_; }

    // Opens "COMn" and polls the addresses; false with the reason (the window's own message
    // included) when the port is missing or cannot be opened.
    bool Start(int comNumber, const std::vector<int>& addresses, std::string& error);
    // Stops the reading and ends the window, writing the records' last bytes.
    void Stop();

    // The texts of message boxes shown since the last call, one line each.
    std::vector<std::string> TakeBoxTexts();

  private:
    std::unique_ptr<platform::headless::Session> session_;
    std::unique_ptr<CVellicorApp> app_;
    std::unique_ptr<ProgramContext> context_;
    std::unique_ptr<CVellicorDlg> dlg_;
    bool stopped_ = false;
};

}  // namespace vellicor::service
