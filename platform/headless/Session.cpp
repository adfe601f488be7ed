/*
 * Runs dialogs without a screen: an operator action checks that the window may take input, changes
 * the control's record, sends the message a real control would send and then waits for the
 * workers. Timers and scheduled callbacks share one list, timed_, which AdvanceUntil works through
 * one item at a time by way of RunNextDue, waiting for the workers between items. Message boxes
 * and modal dialogs run a queued script inside the call that opened them, so clock loops can nest.
 * timeMutex_ is not recursive and is released before a handler or callback runs.
 */
#include "platform/headless/Session.h"

#include <algorithm>
#include <string>

#include "platform/Backend.h"
#include "platform/CrossThread.h"
#include "platform/SystemClock.h"
#include "platform/TextFunctions.h"
#include "platform/WinApp.h"
#include "platform/WindowNode.h"

namespace platform::headless {
namespace {

// Set as the last step of construction, so a constructor that throws leaves it unchanged.
Session* currentSession = nullptr;

std::string Describe(UINT templateId) {
    return "dialog " + std::to_string(templateId);
}

}  // namespace

// The in-memory backend: records are the controls; timers live on the virtual clock.
class Session::Backend : public platform::Backend {
  public:
    explicit Backend(Session& session) : session_(session) {}

    std::thread::id UiThread() const override { return session_.uiThread_; }
    void WindowCreated(WindowNode& dialog) override { dialog.baseUnits = kHeadlessBaseUnits; }
    // Forgets the ending main window before its object goes away; otherwise the pointer would
    // dangle and a later box's Advance would stop at once.
    void WindowDestroying(WindowNode& dialog) override {
        if (session_.endingMain_ == dialog.object) {
            session_.endingMain_ = nullptr;
        }
    }
    void NodeChanged(WindowNode&, NodeChange) override {}
    void ShowWindow(WindowNode&) override {}
    void RunModalLoop(CDialog& dialog) override { session_.RunModal(dialog); }
    // The main window's end closes the boxes that are up, as the real backends do.
    void EndRequested(CDialog& dialog) override {
        // Without a main window the outermost modal dialog takes its place: with A open and B on
        // top of it, the end of A is noted and the end of B is not.
        CWnd* main = AfxGetMainWnd();
        const auto& stack = session_.modalStack_;
        if (main != nullptr ? main == &dialog : !stack.empty() && stack.front() == &dialog) {
            session_.endingMain_ = &dialog;
        }
    }
    bool IsIconic(const WindowNode& dialog) const override { return dialog.iconic; }

    // Collects only for the window that Session::Paint is asking about. Results are added up
    // rather than replaced, so several paint contexts in one WM_PAINT all count.
    void Painted(CWnd& window, const CDC& dc) override {
        if (&window != paintTarget) {
            return;
        }
        paintRecord.iconBackgroundErased |= dc.IconBackgroundErased();
        paintRecord.icons.insert(paintRecord.icons.end(), dc.DrawnIcons().begin(),
                                 dc.DrawnIcons().end());
    }

    // A window and id pair has at most one entry. Setting a running timer again restarts it: set
    // for 250 ms at 1000 it is due at 1250, and set again at 1100 it is due at 1350.
    void SetTimer(CWnd& window, UINT_PTR id, UINT elapseMs) override {
        std::lock_guard lock(session_.timeMutex_);
        auto& timed = session_.timed_;
        // On the system clock now_ moves only when something is run or set, so it is brought up to
        // the present first; the period would otherwise count from an old moment.
        if (session_.clock_ == Clock::System) {
            session_.now_ = std::max(session_.now_, session_.SystemElapsed());
        }
        auto it = std::find_if(timed.begin(), timed.end(), [&](const Timed& t) {
            return t.window == &window && t.timerId == id;
        });
        if (it == timed.end()) {
            timed.push_back(Timed{});
            // push_back may move the elements, so the iterator is taken afresh.
            it = timed.end() - 1;
        }
        it->window = &window;
        it->timerId = id;
        it->periodMs = elapseMs;
        it->due = session_.now_ + std::chrono::milliseconds(elapseMs);
        it->order = session_.nextOrder_++;
    }

    // Scheduled callbacks have a null window and so never match here or in KillAllTimers. True
    // means that a timer was running.
    bool KillTimer(CWnd& window, UINT_PTR id) override {
        std::lock_guard lock(session_.timeMutex_);
        auto& timed = session_.timed_;
        const auto before = timed.size();
        std::erase_if(timed,
                      [&](const Timed& t) { return t.window == &window && t.timerId == id; });
        return timed.size() != before;
    }

    void KillAllTimers(CWnd& window) override {
        std::lock_guard lock(session_.timeMutex_);
        std::erase_if(session_.timed_, [&](const Timed& t) { return t.window == &window; });
    }

    int ShowMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                       UINT type, bool raisedOnWorker) override {
        return session_.ShowBox(owner, text, caption, type, raisedOnWorker);
    }

    void CrossThreadCallQueued() override {
        if (session_.wake_) {
            session_.wake_();
        }
    }

    std::int64_t NowMilliseconds() const override {
        if (session_.clock_ == Clock::System) {
            return platform::SystemNowMilliseconds();
        }
        // Wall time is the fixed start plus virtual time: after 3000 ms the result is
        // 1714550403000.
        return kStartEpochSeconds * 1000 + SteadyMilliseconds();
    }
    std::int64_t SteadyMilliseconds() const override {
        if (session_.clock_ == Clock::System) {
            return session_.SystemElapsed().count();
        }
        std::lock_guard lock(session_.timeMutex_);
        return session_.now_.count();
    }

    CWnd* paintTarget = nullptr;
    PaintRecord paintRecord;

  private:
    Session& session_;
};

Session::Session() : Session(Clock::Virtual) {}

Session::Session(Clock clock) : clock_(clock), systemStart_(std::chrono::steady_clock::now()) {
    // Checked before anything is installed, so the backend already in place stays untouched when
    // this throws.
    if (currentSession != nullptr || platform::CurrentBackend() != nullptr) {
        throw std::logic_error("headless Session: another backend is installed");
    }
    uiThread_ = std::this_thread::get_id();
    backend_ = std::make_unique<Backend>(*this);
    platform::InstallBackend(backend_.get());
    currentSession = this;
}

Session::~Session() {
    // Uninstalled before the members are destroyed, so the program no longer holds a pointer to
    // backend_ when that object is freed.
    platform::InstallBackend(nullptr);
    currentSession = nullptr;
}

Session* Session::Current() {
    return currentSession;
}

bool Session::Create(CDialog& dialog) {
    const bool created = dialog.Create() != FALSE;
    WaitForWorkers();
    return created;
}

// --- the operator's actions ---

bool Session::Accepts(const CWnd& window) const {
    // True implies that the window has a node; PressEnter, CloseBox and ChooseSystemMenuItem rely
    // on this and use Node() unchecked afterwards.
    const WindowNode* node = window.Node();
    if (node == nullptr || !node->isDialog || boxesOpen_ > 0) {
        return false;
    }
    // Modal dialogs keep the operator away from every other window.
    return modalStack_.empty() || modalStack_.back() == &window;
}

// Never returns null, so the reading methods can use the result directly. The operator's actions
// look the control up themselves, because for them a missing control is a plain false.
WindowNode* Session::ControlOf(const CWnd& window, int id) const {
    WindowNode* node = window.Node() != nullptr ? FindChild(*window.Node(), id) : nullptr;
    if (node == nullptr) {
        throw ScriptFailure("the window has no control " + std::to_string(id));
    }
    return node;
}

// On true *node is a usable control. When the window is not accepted *node is left unset, so
// callers must test the result before they look at the node.
bool Session::ActOnControl(CWnd& window, int id, WindowNode** node) {
    if (!Accepts(window)) {
        return false;
    }
    *node = window.Node() != nullptr ? FindChild(*window.Node(), id) : nullptr;
    return *node != nullptr && (*node)->enabled && (*node)->visible;
}

// The id goes in the low word and the notification code in the high word. The control may be
// missing, in which case the handler gets a null LPARAM; Enter and Escape send their command
// either way.
void Session::SendCommand(CWnd& window, int id, UINT code) {
    WindowNode* node = window.Node() != nullptr ? FindChild(*window.Node(), id) : nullptr;
    window.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(code)),
                       reinterpret_cast<LPARAM>(node != nullptr ? node->object : nullptr));
}

bool Session::Click(CWnd& window, int id) {
    WindowNode* node = nullptr;
    if (!ActOnControl(window, id, &node) || node->kind != ControlKind::PushButton) {
        return false;
    }
    // A handler that opens a modal dialog runs that dialog's whole script inside this call. True
    // therefore means that the command was sent and handled, not that it had an effect.
    SendCommand(window, id, BN_CLICKED);
    WaitForWorkers();
    return true;
}

bool Session::Type(CWnd& window, int id, const std::u16string& text) {
    WindowNode* node = nullptr;
    if (!ActOnControl(window, id, &node) || node->kind != ControlKind::Edit ||
        (node->style & ES_READONLY) != 0) {
        return false;
    }
    // The new text is in place before EN_CHANGE is sent, so a handler that reads the control sees
    // it.
    node->object->SetWindowText(text);
    SendCommand(window, id, EN_CHANGE);
    WaitForWorkers();
    return true;
}

bool Session::SelectComboItem(CWnd& window, int id, int index) {
    WindowNode* node = nullptr;
    // Valid indexes run from 0 to the item count less one: with three items 2 is accepted and 3 is
    // refused. A selection cannot be cleared this way.
    if (!ActOnControl(window, id, &node) || node->kind != ControlKind::ComboBox || index < 0 ||
        index >= static_cast<int>(node->items.size())) {
        return false;
    }
    node->curSel = index;
    SendCommand(window, id, CBN_SELCHANGE);
    WaitForWorkers();
    return true;
}

bool Session::PressEnter(CWnd& window) {
    if (!Accepts(window)) {
        return false;
    }
    int id = IDOK;
    for (const auto& child : window.Node()->children) {
        // The mask leaves only the button's type, so other style bits do not hide a default
        // button. The first one found decides: if it is disabled or hidden, Enter does nothing and
        // does not fall back to IDOK.
        if (child->kind == ControlKind::PushButton &&
            (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            if (!child->enabled || !child->visible) {
                return false;
            }
            id = child->id;
            break;
        }
    }
    SendCommand(window, id, BN_CLICKED);
    WaitForWorkers();
    return true;
}

bool Session::PressEscape(CWnd& window) {
    if (!Accepts(window)) {
        return false;
    }
    // Sent without looking for a Cancel button, so a dialog that has none, or has it disabled,
    // still gets the command.
    SendCommand(window, IDCANCEL, BN_CLICKED);
    WaitForWorkers();
    return true;
}

bool Session::CloseBox(CWnd& window) {
    if (!Accepts(window) || (window.Node()->style & WS_SYSMENU) == 0) {
        return false;
    }
    window.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    WaitForWorkers();
    return true;
}

bool Session::ChooseSystemMenuItem(CWnd& window, UINT_PTR id) {
    if (!Accepts(window) || window.Node()->systemMenu == nullptr) {
        return false;
    }
    const auto& items = window.Node()->systemMenu->Items();
    // A separator never matches, whatever id it carries. The item list is not used after this
    // test, so the handler is free to change the menu.
    if (std::none_of(items.begin(), items.end(), [&](const MenuItem& item) {
            return (item.flags & MF_SEPARATOR) == 0 && item.id == id;
        })) {
        return false;
    }
    window.SendMessage(WM_SYSCOMMAND, id, 0);
    WaitForWorkers();
    return true;
}

// --- the virtual clock ---

VirtualTime Session::Now() const {
    if (clock_ == Clock::System) {
        return SystemElapsed();
    }
    std::lock_guard lock(timeMutex_);
    return now_;
}

// Fractions are cut off: 1.9 ms after the start counts as 1, so an item due at 2 is not yet due.
VirtualTime Session::SystemElapsed() const {
    return std::chrono::duration_cast<VirtualTime>(std::chrono::steady_clock::now() - systemStart_);
}

void Session::RunDue() {
    // The target is fixed on entry, so time that passes while handlers run is left for the next
    // call. On the virtual clock this runs what is already due and moves nothing.
    AdvanceTo(Now());
}

std::optional<std::chrono::milliseconds> Session::UntilNextDue() const {
    // Read before the lock is taken, because Now() may lock timeMutex_ itself.
    const VirtualTime now = Now();
    std::lock_guard lock(timeMutex_);
    std::optional<std::chrono::milliseconds> next;
    for (const Timed& t : timed_) {
        // Overdue items count as zero: due at 900 with the present at 1000 gives 0, not -100.
        const auto left = std::max(t.due - now, std::chrono::milliseconds(0));
        if (!next || left < *next) {
            next = left;
        }
    }
    return next;
}

// An empty function turns the wake-up off.
void Session::SetWakeHandler(std::function<void()> wake) {
    wake_ = std::move(wake);
}

void Session::Advance(std::chrono::milliseconds duration) {
    AdvanceTo(Now() + duration);
}

void Session::AdvanceTo(VirtualTime time) {
    AdvanceUntil(time, [] { return false; });
}

void Session::Settle() {
    WaitForWorkers();
}

// A time already past is kept as it is, so the item sorts ahead of later ones, but running it does
// not move the clock back.
void Session::ScheduleAt(VirtualTime time, std::function<void()> fn) {
    std::lock_guard lock(timeMutex_);
    Timed item;
    item.due = time;
    item.order = nextOrder_++;
    item.callback = std::move(fn);
    timed_.push_back(std::move(item));
}

void Session::ScheduleAfter(std::chrono::milliseconds delay, std::function<void()> fn) {
    ScheduleAt(Now() + delay, std::move(fn));
}

void Session::WaitForWorkers() {
    // Cross-thread messages are served on this thread during the wait, so their handlers may run
    // here. The limit is real time and does not depend on the virtual clock.
    if (!platform::WaitUntilQuiet(workerWaitLimit_)) {
        throw ScriptFailure("a worker thread stayed busy without sending a message");
    }
}

// Runs the earliest item due at or before target and returns false when there is none. Handlers
// may add, restart or remove items, so the list is searched anew for each step.
bool Session::RunNextDue(VirtualTime target) {
    CWnd* window = nullptr;
    UINT_PTR timerId = 0;
    std::function<void()> callback;
    {
        // The lock covers only the choice. The handler may set timers, read the clock or start a
        // nested clock loop, each of which needs the mutex, so what it needs is copied out first.
        std::lock_guard lock(timeMutex_);
        auto next = timed_.end();
        for (auto it = timed_.begin(); it != timed_.end(); ++it) {
            // Of items due at 500 with order 7, 500 with order 3 and 600 with order 1, the second
            // runs first.
            if (it->due <= target && (next == timed_.end() || it->due < next->due ||
                                      (it->due == next->due && it->order < next->order))) {
                next = it;
            }
        }
        if (next == timed_.end()) {
            return false;
        }
        now_ = std::max(now_, next->due);
        if (next->window != nullptr) {
            // A window timer is periodic: the next expiry counts from this one.
            window = next->window;
            timerId = next->timerId;
            // Set before the handler runs, so that KillTimer in the handler removes the entry and
            // SetTimer restarts it. A 1000 ms timer due at 3000 is next due at 4000, or at 4200 if
            // the clock already stood at 3200. The new order puts it behind items already waiting
            // for the same moment.
            next->due = now_ + std::chrono::milliseconds(next->periodMs);
            next->order = nextOrder_++;
        } else {
            // Taken off the list before it runs, so a nested clock loop inside the callback cannot
            // run it a second time.
            callback = std::move(next->callback);
            timed_.erase(next);
        }
    }
    if (window != nullptr) {
        window->SendMessage(WM_TIMER, timerId, 0);
    } else if (callback) {
        callback();
    }
    return true;
}

// The stop condition is tested before each step. If a timer at 3000 ends the dialog while the
// target is 5000, the clock stays at 3000; it jumps to the target only when nothing more is due by
// then.
void Session::AdvanceUntil(VirtualTime target, const std::function<bool()>& stop) {
    WaitForWorkers();
    while (!stop()) {
        if (!RunNextDue(target)) {
            std::lock_guard lock(timeMutex_);
            // A nested loop in a handler may already have moved the clock past this target, and it
            // must not go back.
            now_ = std::max(now_, target);
            return;
        }
        WaitForWorkers();
    }
}

// --- what the operator sees ---

std::u16string Session::Text(const CWnd& window, int id) const {
    return ControlOf(window, id)->object->GetWindowText();
}

bool Session::IsEnabled(const CWnd& window, int id) const {
    return ControlOf(window, id)->enabled;
}

bool Session::IsVisible(const CWnd& window, int id) const {
    return ControlOf(window, id)->visible;
}

std::vector<std::u16string> Session::ComboItems(const CWnd& window, int id) const {
    return ControlOf(window, id)->items;
}

int Session::ComboSelection(const CWnd& window, int id) const {
    return ControlOf(window, id)->curSel;
}

std::optional<COLORREF> Session::TextColor(const CWnd& window, int id) const {
    WindowNode* node = ControlOf(window, id);
    CDC dc;
    // Asks the handler anew with an empty device context, so the answer follows the window's
    // present state. The cast is needed because SendMessage is not const.
    const_cast<CWnd&>(window).SendMessage(WM_CTLCOLOR, reinterpret_cast<WPARAM>(&dc),
                                          reinterpret_cast<LPARAM>(node->object));
    if (!dc.TextColorChosen()) {
        return std::nullopt;
    }
    return dc.GetTextColor();
}

std::vector<MenuItem> Session::SystemMenu(const CWnd& window) const {
    const WindowNode* node = window.Node();
    if (node == nullptr || node->systemMenu == nullptr) {
        return {};
    }
    return node->systemMenu->Items();
}

// Only sets the flag that IsIconic reports. No message is sent, so Paint must be called to see the
// effect.
void Session::SetIconic(CWnd& window, bool iconic) {
    if (window.Node() != nullptr) {
        window.Node()->iconic = iconic;
    }
}

PaintRecord Session::Paint(CWnd& window) {
    // The target is set only while WM_PAINT is handled, so painting at other times leaves no trace
    // in the record.
    backend_->paintTarget = &window;
    backend_->paintRecord = PaintRecord{};
    window.SendMessage(WM_PAINT, 0, 0);
    backend_->paintTarget = nullptr;
    return std::move(backend_->paintRecord);
}

bool Session::IsTimerRunning(const CWnd& window, UINT_PTR id) const {
    return TimerDue(window, id).has_value();
}

std::optional<VirtualTime> Session::TimerDue(const CWnd& window, UINT_PTR id) const {
    std::lock_guard lock(timeMutex_);
    // SetTimer keeps one entry for a window and id, so the first match is the only one.
    for (const Timed& t : timed_) {
        if (t.window == &window && t.timerId == id) {
            return t.due;
        }
    }
    return std::nullopt;
}

// --- boxes and modal dialogs ---

void Session::WhenDialogOpens(UINT templateId, std::function<void(DialogDriver&)> script) {
    dialogScripts_[templateId].push_back(std::move(script));
}

void Session::WhenNextBoxShows(std::function<void(BoxDriver&)> script) {
    boxScripts_.push_back(std::move(script));
}

void Session::AnswerNextBoxAfter(std::chrono::milliseconds delay) {
    // Takes a place in the same queue as WhenNextBoxShows, so the two kinds apply to boxes in the
    // order they were registered.
    WhenNextBoxShows([delay](BoxDriver& box) { box.Advance(delay); });
}

int Session::ShowBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                     UINT type, bool onWorker) {
    RecordedBox box{caption, text, type, owner, Now(), onWorker};
    // Recorded before the script runs, so the script already finds the box in Boxes(). The driver
    // holds its own copy, which stays valid when further boxes make the list grow.
    boxes_.push_back(box);
    if (!boxScripts_.empty()) {
        // Removed from the queue first, so a box that opens while this script runs takes the next
        // one.
        auto script = std::move(boxScripts_.front());
        boxScripts_.pop_front();
        // A worker's box without owner keeps the operator away from no window.
        int notCounted = 0;
        // Counts the box for as long as the script runs, also when it throws; a count left behind
        // would make Accepts refuse every window from then on. Nested boxes add up.
        struct OpenBox {
            int& count;
            explicit OpenBox(int& c) : count(c) { ++count; }
            ~OpenBox() { --count; }
        } open(owner == nullptr && onWorker ? notCounted : boxesOpen_);
        BoxDriver driver(*this, box);
        script(driver);
    }
    return IDOK;
}

void Session::RunModal(CDialog& dialog) {
    auto scripts = dialogScripts_.find(dialog.TemplateId());
    if (scripts == dialogScripts_.end() || scripts->second.empty()) {
        throw ScriptFailure(Describe(dialog.TemplateId()) +
                            " opened, but no script was registered for it (WhenDialogOpens)");
    }
    // Removed before it runs, so a second dialog of the same template opened from inside the
    // script gets the following one.
    auto script = std::move(scripts->second.front());
    scripts->second.pop_front();
    modalStack_.push_back(&dialog);
    // Takes the dialog off the stack on a throw as well, so that the window below accepts input
    // again.
    struct Pop {
        std::vector<CDialog*>& stack;
        ~Pop() { stack.pop_back(); }
    } pop{modalStack_};
    DialogDriver driver(*this, dialog);
    script(driver);
    if (!dialog.EndRequested()) {
        throw ScriptFailure(Describe(dialog.TemplateId()) +
                            ": the script ended while the dialog was still open");
    }
}

// --- drivers ---

void DialogDriver::RequireOpen(const char* action) const {
    // The action completes the message, as in "dialog 129 has already ended: cannot click".
    if (dialog_.EndRequested() || !dialog_.IsCreated()) {
        throw ScriptFailure(Describe(dialog_.TemplateId()) + " has already ended: cannot " +
                            action);
    }
}

bool DialogDriver::Type(int id, const std::u16string& text) {
    RequireOpen("type");
    return session_.Type(dialog_, id, text);
}

bool DialogDriver::Click(int id) {
    RequireOpen("click");
    return session_.Click(dialog_, id);
}

bool DialogDriver::SelectComboItem(int id, int index) {
    RequireOpen("select");
    return session_.SelectComboItem(dialog_, id, index);
}

bool DialogDriver::PressEnter() {
    RequireOpen("press Enter");
    return session_.PressEnter(dialog_);
}

bool DialogDriver::PressEscape() {
    RequireOpen("press Escape");
    return session_.PressEscape(dialog_);
}

bool DialogDriver::CloseBox() {
    RequireOpen("close");
    return session_.CloseBox(dialog_);
}

void DialogDriver::Advance(std::chrono::milliseconds duration) {
    RequireOpen("advance the clock");
    session_.AdvanceUntil(session_.Now() + duration, [this] { return dialog_.EndRequested(); });
}

bool DialogDriver::AdvanceUntilEnded(std::chrono::milliseconds max) {
    // Unlike Advance, this may be called on a dialog that has already ended: it returns true and
    // the clock stays.
    if (!Ended()) {
        session_.AdvanceUntil(session_.Now() + max, [this] { return dialog_.EndRequested(); });
    }
    return Ended();
}

VirtualTime DialogDriver::Now() const {
    return session_.Now();
}

std::u16string DialogDriver::Text(int id) const {
    return session_.Text(dialog_, id);
}
bool DialogDriver::IsEnabled(int id) const {
    return session_.IsEnabled(dialog_, id);
}
bool DialogDriver::IsVisible(int id) const {
    return session_.IsVisible(dialog_, id);
}
const std::vector<RecordedBox>& DialogDriver::Boxes() const {
    return session_.Boxes();
}

void BoxDriver::Advance(std::chrono::milliseconds duration) {
    // Nested boxes watch the same pointer, so the end of the main window stops the Advance of
    // each. Once it is set, further calls leave the clock where it is.
    session_.AdvanceUntil(session_.Now() + duration,
                          [this] { return session_.endingMain_ != nullptr; });
}

VirtualTime BoxDriver::Now() const {
    return session_.Now();
}

}  // namespace platform::headless
