#pragma once
// The headless backend for tests: in-memory controls, a virtual clock, recorded message boxes
// and scripted modal dialogs. A Session installs it for the program while it lives (one at a
// time) and makes the constructing thread the UI thread.
//
//     platform::headless::Session s;          // virtual clock at kStartEpochSeconds
//     CVellicorDlg dlg;
//     s.Create(dlg);                          // window from template 102, OnInitDialog run
//     s.Type(dlg, 1000, u"1");
//     s.WhenDialogOpens(129, [&](platform::headless::DialogDriver& d) {
//         d.Type(1043, u"2");
//         d.Click(IDOK);
//         d.AdvanceUntilEnded(std::chrono::seconds(20));   // engine timers keep running
//     });
//     s.Click(dlg, 1002);                     // opens dialog 129; the script runs inside
//     s.Advance(std::chrono::milliseconds(3000));
//     EXPECT_EQ(s.Text(dlg, 1000), u"2");
//     EXPECT_EQ(s.Boxes().back().text, u"...");
//
// System clock (the unattended service): Session(Clock::System) keeps the same records on the
// machine's clocks instead. The owner's loop calls RunDue() to run what is due by now, sleeps for
// UntilNextDue(), and is woken early through the wake handler whenever a worker queues a
// cross-thread call.
//
// Virtual time: the clock moves only in Advance (of the session or of a driver). Due timers and
// scheduled callbacks run in time order (ties in the order they were set), each handler to its
// end. Before every step, and after every action, the session waits - without moving the clock
// - until every worker is idle (platform::BusyWorkers() == 0) and every cross-thread message
// has been served, serving those messages meanwhile; so a simulated line's bytes are handled at
// their exact virtual time.
//
// User actions (Click, Type, SelectComboItem, keys) act as the operator would: they return false
// and do nothing when the control is missing, disabled or hidden, or when a modal dialog other
// than the target window is open. Message boxes are recorded and answered IDOK at once, unless a
// box script (WhenNextBoxShows) keeps them open while virtual time passes; while a box is open
// the operator can act on no window, unless it is a worker's box without owner. A modal dialog runs
// the script registered for its template; a dialog without a script, or whose script ends
// before the dialog ended, raises ScriptFailure (the test fails instead of hanging), as does a
// worker that stays busy for more than the real-time limit (10 s unless set).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Dialog.h"
#include "platform/WinTypes.h"

namespace platform::headless {

// Virtual time since the session started.
using VirtualTime = std::chrono::milliseconds;

// The virtual clock starts at 2024-05-01 08:00:00 UTC.
inline constexpr std::int64_t kStartEpochSeconds = 1714550400;

// The base units of every headless dialog, in place of font metrics.
inline constexpr BaseUnits kHeadlessBaseUnits{6, 13};

class ScriptFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct RecordedBox {
    std::u16string caption;
    std::u16string text;
    UINT type = MB_OK;
    CWnd* owner = nullptr;
    VirtualTime shownAt{0};
    bool raisedOnWorker = false;  // raised on another thread and shown by the UI thread
};

struct PaintRecord {
    bool iconBackgroundErased = false;
    std::vector<CDC::DrawnIcon> icons;
};

class Session;

// What a script can do while a modal dialog is open.
class DialogDriver {
  public:
    DialogDriver(Session& session, CDialog& dialog) : session_(session), dialog_(dialog) {}

    CDialog& Dialog() { return dialog_; }
    UINT TemplateId() const { return dialog_.TemplateId(); }
    Session& GetSession() { return session_; }

    // The operator's actions; false when not possible (see Session). Acting on a dialog that has
    // already ended raises ScriptFailure.
    bool Type(int id, const std::u16string& text);
    bool Click(int id);
    bool SelectComboItem(int id, int index);
    bool PressEnter();
    bool PressEscape();
    bool CloseBox();

    // Moves the virtual clock; stops early at the moment the dialog ends.
    void Advance(std::chrono::milliseconds duration);
    // Advances until the dialog has ended or at most max; true when it ended.
    bool AdvanceUntilEnded(std::chrono::milliseconds max);
    VirtualTime Now() const;

    bool Ended() const { return dialog_.EndRequested(); }
    std::u16string Text(int id) const;
    bool IsEnabled(int id) const;
    bool IsVisible(int id) const;
    const std::vector<RecordedBox>& Boxes() const;

  private:
    void RequireOpen(const char* action) const;
    Session& session_;
    CDialog& dialog_;
};

// What a script can do while a message box is open.
class BoxDriver {
  public:
    BoxDriver(Session& session, const RecordedBox& box) : session_(session), box_(box) {}
    const RecordedBox& Box() const { return box_; }
    Session& GetSession() { return session_; }
    // Moves the virtual clock while the box stays open (its loop serves timers and messages);
    // stops early when the main window ends, which closes every box.
    void Advance(std::chrono::milliseconds duration);
    VirtualTime Now() const;

  private:
    Session& session_;
    RecordedBox box_;
};

class Session {
  public:
    enum class Clock { Virtual, System };

    Session();
    explicit Session(Clock clock);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The live session, or null.
    static Session* Current();

    // Creates the dialog's window from its template and runs OnInitDialog, without a modal
    // loop of its own: the test is the loop. False when the window could not be created.
    bool Create(CDialog& dialog);

    // The operator's actions on a created window; false when not possible.
    bool Click(CWnd& window, int id);
    bool Type(CWnd& window, int id, const std::u16string& text);
    bool SelectComboItem(CWnd& window, int id, int index);  // sends CBN_SELCHANGE
    bool PressEnter(CWnd& window);                          // default button, else IDOK
    bool PressEscape(CWnd& window);                         // IDCANCEL
    bool CloseBox(CWnd& window);                            // WM_SYSCOMMAND SC_CLOSE
    bool ChooseSystemMenuItem(CWnd& window, UINT_PTR id);   // WM_SYSCOMMAND id

    // The virtual clock.
    void Advance(std::chrono::milliseconds duration);
    void AdvanceTo(VirtualTime time);
    VirtualTime Now() const;  // any thread
    // Serves cross-thread messages and waits for idle workers; the clock stays.
    void Settle();
    // System clock: runs the timers and callbacks due by now, serving messages.
    void RunDue();
    // The time until the next timer or callback is due (0 when one is due), none when none is set.
    std::optional<std::chrono::milliseconds> UntilNextDue() const;
    // Called, from any thread, each time a cross-thread call is queued for the UI thread.
    void SetWakeHandler(std::function<void()> wake);
    // Runs fn on the UI thread at the virtual time (at the next step when already due). Callable
    // from any thread.
    void ScheduleAt(VirtualTime time, std::function<void()> fn);
    void ScheduleAfter(std::chrono::milliseconds delay, std::function<void()> fn);

    // Control state, as the operator sees it. An id the window lacks raises ScriptFailure.
    std::u16string Text(const CWnd& window, int id) const;
    bool IsEnabled(const CWnd& window, int id) const;
    bool IsVisible(const CWnd& window, int id) const;  // the control's own show state
    std::vector<std::u16string> ComboItems(const CWnd& window, int id) const;
    int ComboSelection(const CWnd& window, int id) const;
    // The text colour the control's parent chooses in WM_CTLCOLOR, if it chooses one.
    std::optional<COLORREF> TextColor(const CWnd& window, int id) const;
    std::vector<MenuItem> SystemMenu(const CWnd& window) const;
    // Minimises or restores the window, then paints it and returns what the handler drew.
    void SetIconic(CWnd& window, bool iconic);
    PaintRecord Paint(CWnd& window);

    bool IsTimerRunning(const CWnd& window, UINT_PTR id) const;
    std::optional<VirtualTime> TimerDue(const CWnd& window, UINT_PTR id) const;

    const std::vector<RecordedBox>& Boxes() const { return boxes_; }
    void ClearBoxes() { boxes_.clear(); }

    // Scripts, each used once, in the order registered.
    void WhenDialogOpens(UINT templateId, std::function<void(DialogDriver&)> script);
    void WhenNextBoxShows(std::function<void(BoxDriver&)> script);
    // The next box stays open for this virtual time before the operator presses OK.
    void AnswerNextBoxAfter(std::chrono::milliseconds delay);

    // The limit on real time spent waiting for busy workers before ScriptFailure.
    void SetWorkerWaitLimit(std::chrono::milliseconds realTime) { workerWaitLimit_ = realTime; }

    // The modal dialogs now running, innermost last.
    const std::vector<CDialog*>& ModalStack() const { return modalStack_; }

    class Backend;  // the backend the session installs

  private:
    friend class DialogDriver;
    friend class BoxDriver;
    friend class Backend;

    struct Timed {
        VirtualTime due{0};
        std::uint64_t order = 0;
        CWnd* window = nullptr;  // a timer's window; null for a scheduled callback
        UINT_PTR timerId = 0;
        UINT periodMs = 0;
        std::function<void()> callback;
    };

    WindowNode* ControlOf(const CWnd& window, int id) const;
    bool Accepts(const CWnd& window) const;
    bool ActOnControl(CWnd& window, int id, WindowNode** node);
    void SendCommand(CWnd& window, int id, UINT code);
    void AdvanceUntil(VirtualTime target, const std::function<bool()>& stop);
    bool RunNextDue(VirtualTime target);
    void WaitForWorkers();
    int ShowBox(CWnd* owner, const std::u16string& text, const std::u16string& caption, UINT type,
                bool onWorker);
    void RunModal(CDialog& dialog);

    std::unique_ptr<Backend> backend_;
    std::thread::id uiThread_;
    std::vector<RecordedBox> boxes_;
    std::map<UINT, std::deque<std::function<void(DialogDriver&)>>> dialogScripts_;
    std::deque<std::function<void(BoxDriver&)>> boxScripts_;
    std::vector<CDialog*> modalStack_;
    int boxesOpen_ = 0;
    const CDialog* endingMain_ = nullptr;  // the main window, once its end was asked for
    std::chrono::milliseconds workerWaitLimit_{10000};

    // The present on the system clock, as time since the session started.
    VirtualTime SystemElapsed() const;

    Clock clock_ = Clock::Virtual;
    std::chrono::steady_clock::time_point systemStart_;
    std::function<void()> wake_;

    mutable std::mutex timeMutex_;  // guards now_, timed_ and nextOrder_
    VirtualTime now_{0};
    std::vector<Timed> timed_;
    std::uint64_t nextOrder_ = 0;
};

}  // namespace platform::headless
