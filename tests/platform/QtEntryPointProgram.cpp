// A program on the Qt entry point whose exit would hang if static destructors ran: a static
// object joins a thread that stays blocked, as a port thread blocked in a message would.

#include <QApplication>
#include <fstream>
#include <future>
#include <thread>

#include "platform/Dialog.h"
#include "platform/WinApp.h"
#include "platform/qt/QtPlatform.h"

namespace {

class CProbeApp : public CWinApp {
  public:
    BOOL InitInstance() override {
        // What the program's edit fields blink with, for the test to see.
        std::ofstream("entry_point_cursor_flash.txt") << QApplication::cursorFlashTime();
        CDialog main(102);
        m_pMainWnd = &main;
        main.DoModal();
        m_pMainWnd = nullptr;
        return FALSE;
    }
};

struct BlockedThread {
    std::promise<void> never;
    std::thread thread;
    ~BlockedThread() {
        if (thread.joinable()) {
            thread.join();
        }
    }
};

CProbeApp theApp;
BlockedThread blocked;

}  // namespace

int main(int argc, char** argv) {
    blocked.thread = std::thread([future = blocked.never.get_future()] { future.wait(); });
    platform::qt::RunApplication(argc, argv);
}
