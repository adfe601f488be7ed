/*
 * Plays a list of operator actions on the main window. StartOperatorScript joins the command
 * line's commands with those of the environment and starts a helper thread, which polls until the
 * window is visible and then hands the parsed actions to the window's own thread. There Perform
 * carries them out one by one; an action that cannot be done is reported and skipped, and the next
 * ones still run.
 */
#include "app/StartCommands.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/Backend.h"
#include "platform/Controls.h"
#include "platform/CrossThread.h"
#include "platform/TextFunctions.h"
#include "platform/WinApp.h"
#include "platform/Wnd.h"

namespace vellicor {
namespace {

void Perform(CWnd& window, const StartAction& action) {
    CWnd* control = window.GetDlgItem(action.id);
    // Tested at this action's turn, since an earlier one may have enabled or disabled the control.
    if (control == nullptr || !control->IsWindowEnabled() || !control->IsWindowVisible()) {
        std::fprintf(stderr, "vellicor: control %d cannot be used\n", action.id);
        return;
    }
    const WORD id = static_cast<WORD>(action.id);
    if (auto* list = dynamic_cast<CComboBox*>(control); list != nullptr && action.type) {
        for (int index = 0; index < list->GetCount(); ++index) {
            if (list->GetLBText(index) == action.text) {
                list->SetCurSel(index);
                // In Win32, selecting by program raises no CBN_SELCHANGE, so it is sent here to
                // run the window's handler as after an operator's choice.
                window.SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                                   reinterpret_cast<LPARAM>(control));
                return;
            }
        }
        std::fprintf(stderr, "vellicor: control %d has no entry %s\n", action.id,
                     Utf16ToUtf8(action.text).c_str());
        return;
    }
    if (action.type) {
        control->SetWindowText(action.text);
        window.SendMessage(WM_COMMAND, MAKEWPARAM(id, EN_CHANGE),
                           reinterpret_cast<LPARAM>(control));
    } else {
        window.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                           reinterpret_cast<LPARAM>(control));
    }
}

// Acts on the main window from its own thread once it exists: the check and the clicks run as
// cross-thread calls, which every loop of the window thread serves.
void RunStartHooks(bool announce, std::vector<StartAction> actions) {
    for (;;) {
        // Sleeping first makes every retry wait, including those without a backend; the number of
        // tries has no limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        platform::Backend* backend = platform::CurrentBackend();
        if (backend == nullptr) {
            continue;
        }
        bool done = false;
        // The lambda captures locals by reference and done is read right after, so this call has
        // to return only once the lambda has run.
        platform::RunOnThread(backend->UiThread(), [&] {
            CWnd* window = AfxGetMainWnd();
            if (window == nullptr || !window->IsCreated() || !window->IsWindowVisible()) {
                return;
            }
            // Set before the actions, so the script is played once whether or not they succeed.
            done = true;
            for (const StartAction& action : actions) {
                Perform(*window, action);
            }
            if (announce) {
                std::printf("vellicor: main window shown\n");
                // Output to a pipe is usually block-buffered; the flush lets a waiting reader see
                // the line at once.
                std::fflush(stdout);
            }
        });
        if (done) {
            return;
        }
    }
}

}  // namespace

std::vector<StartAction> ParseStartActions(const std::string& list) {
    std::vector<StartAction> actions;
    std::size_t begin = 0;
    while (begin < list.size()) {
        std::size_t end = list.find(',', begin);
        if (end == std::string::npos) {
            end = list.size();
        }
        const std::string item = list.substr(begin, end - begin);
        if (!item.empty()) {
            StartAction action;
            // atoi stops at the equals sign: 1001=COM5 gives the id 1001 and the text COM5.
            action.id = std::atoi(item.c_str());
            if (const std::size_t equals = item.find('='); equals != std::string::npos) {
                action.type = true;
                action.text = Utf8ToUtf16(item.substr(equals + 1));
            }
            actions.push_back(std::move(action));
        }
        begin = end + 1;
    }
    return actions;
}

void StartOperatorScript(const std::string& first) {
    const char* announce = std::getenv("VELLICOR_ANNOUNCE_SHOWN");
    const char* commands = std::getenv("VELLICOR_START_COMMANDS");
    const bool wantAnnounce = announce != nullptr && *announce != '\0' && *announce != '0';
    // The parser skips empty items, so the comma does no harm when one side is empty; a lone comma
    // means no commands at all.
    const std::string script = first + "," + (commands != nullptr ? commands : "");
    if (wantAnnounce || script != ",") {
        // Ends with the process, which leaves without joining it.
        std::thread(RunStartHooks, wantAnnounce, ParseStartActions(script)).detach();
    }
}

}  // namespace vellicor
