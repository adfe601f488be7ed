// The Win32 backend over the framework's window records. This file sees the framework's
// headers and only the plain interface of Win32Windows.h, never windows.h.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>

#include "platform/Backend.h"
#include "platform/ClosingPolicy.h"
#include "platform/CrossThread.h"
#include "platform/Dialog.h"
#include "platform/Gdi.h"
#include "platform/Resources.h"
#include "platform/StandardErrorCopy.h"
#include "platform/SystemClock.h"
#include "platform/WinApp.h"
#include "platform/win32/DialogTemplateBytes.h"
#include "platform/win32/Win32Platform.h"

namespace platform::win32 {
namespace {

// Windows' own system commands start here; ids the program adds to the system menu must lie below
// it.
constexpr UINT_PTR kFirstSystemCommand = 0xF000;

// Hands on a pointer into the image without copying, so the image must outlive the result. Callers
// keep it in a local variable for that reason.
Pixels PixelsOf(const Image& image) {
    return Pixels{image.width, image.height, image.pixels.data()};
}

// One created dialog: its window and its controls' windows, in template order.
class DialogView final : public DialogEvents {
  public:
    // Keeps a reference to the node, which therefore must outlive the view.
    explicit DialogView(WindowNode& node) : node_(node) {}

    WindowNode& Node() const { return node_; }
    NativeWindow window = nullptr;
    std::vector<std::pair<NativeWindow, WindowNode*>> controls;
    bool settingText = false;  // our own SetWindowText: the edit's EN_CHANGE is not the operator's
    // How many of the node's menu items have been handled, so that showing the dialog again adds
    // only the new ones.
    std::size_t systemMenuItemsShown = 0;

    // A linear search; null for a window that is not one of this dialog's paired controls.
    WindowNode* ControlNode(NativeWindow control) const {
        for (const auto& [handle, node] : controls) {
            if (handle == control) {
                return node;
            }
        }
        return nullptr;
    }

    // Brings the node up to date from the real control first and then sends WM_COMMAND, so a
    // handler that reads the node sees the new text or selection. Notifications other than the one
    // listed for a kind are dropped, as is everything while settingText is set.
    void Command(NativeWindow control, int id, int code) override {
        CWnd* dialog = node_.object;
        if (settingText || dialog == nullptr) {
            return;
        }
        WindowNode* child = control != nullptr ? ControlNode(control) : nullptr;
        if (child == nullptr) {
            // The dialog manager's Enter and Escape: IDOK, IDCANCEL or the default button.
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
            return;
        }
        const auto param = reinterpret_cast<LPARAM>(child->object);
        switch (child->kind) {
            case ControlKind::Edit:
                if (code != EN_CHANGE) {
                    return;
                }
                child->text = NativeText(control);
                break;
            case ControlKind::ComboBox:
                if (code != CBN_SELCHANGE) {
                    return;
                }
                child->curSel = ComboSelection(control);
                break;
            case ControlKind::PushButton:
                // The node's own state is checked as well, so a click on a button the framework
                // holds disabled or hidden does not reach the handler.
                if (code != BN_CLICKED || !child->enabled || !child->visible) {
                    return;
                }
                break;
            default:
                return;
        }
        // The handler may destroy this dialog: nothing of this object is used afterwards.
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(child->id), code), param);
    }

    bool SysCommand(std::uintptr_t command) override {
        // The close box and our own items go to the framework; moving and the like stay with
        // the dialog manager.
        if ((command & 0xFFF0) != SC_CLOSE && command >= kFirstSystemCommand) {
            // The low four bits are masked because Windows uses them itself: 0xF012, a move,
            // becomes 0xF010 and is left to the dialog manager; 0xF063 becomes 0xF060, SC_CLOSE,
            // and is sent on. An own item such as 0x0010 lies below 0xF000 and is sent on too.
            return false;
        }
        if (CWnd* dialog = node_.object) {
            dialog->SendMessage(WM_SYSCOMMAND, static_cast<WPARAM>(command), 0);
        }
        return true;
    }

    // Lets the framework's WM_CTLCOLOR handler write to a scratch CDC and takes the colour from
    // there. False, with colour untouched, when the control is no enabled static or the handler
    // chose no text colour.
    bool StaticTextColour(NativeWindow control, std::uint32_t& colour) override {
        WindowNode* child = ControlNode(control);
        if (child == nullptr || child->kind != ControlKind::Static || !child->enabled ||
            node_.object == nullptr) {
            return false;
        }
        CDC dc;
        node_.object->SendMessage(WM_CTLCOLOR, reinterpret_cast<WPARAM>(&dc),
                                  reinterpret_cast<LPARAM>(child->object));
        if (!dc.TextColorChosen()) {
            return false;
        }
        colour = dc.GetTextColor();
        return true;
    }

    void Painting() override {
        if (node_.object != nullptr) {
            node_.object->SendMessage(WM_PAINT, 0, 0);
        }
    }

    // Items the program added to the system menu (About ...) join the real one.
    void ShowSystemMenuItems() {
        if (node_.systemMenu == nullptr) {
            return;
        }
        const auto& items = node_.systemMenu->Items();
        // The counter is a member and goes on where the last call stopped. An item with an id of
        // 0xF000 or above is passed over but still counted, so it is not looked at again.
        for (; systemMenuItemsShown < items.size(); ++systemMenuItemsShown) {
            const MenuItem& item = items[systemMenuItemsShown];
            if ((item.flags & MF_SEPARATOR) != 0) {
                AppendSystemMenuItem(window, 0, {});
            } else if (item.id < kFirstSystemCommand) {
                AppendSystemMenuItem(window, item.id, item.text);
            }
        }
    }

  private:
    WindowNode& node_;
};

// A dialog node's view points to its DialogView, while a control node's view is the control's
// window itself. Hence the test of isDialog before the cast; null when the dialog has no window.
DialogView* ViewOf(const WindowNode& dialog) {
    return dialog.isDialog ? static_cast<DialogView*>(dialog.view) : nullptr;
}

// The one place that hides the two meanings of a node's view. Null means no window exists at
// present, and callers then do nothing.
NativeWindow HandleOf(const WindowNode& node) {
    if (node.isDialog) {
        const DialogView* view = ViewOf(node);
        return view != nullptr ? view->window : nullptr;
    }
    return node.view;
}

// Climbs from the window to the nearest dialog, starting with itself, so a control leads to the
// dialog it sits in. Null for a null window or when no dialog is found.
NativeWindow TopWindowOf(CWnd* window) {
    for (WindowNode* n = window != nullptr ? window->Node() : nullptr; n != nullptr;
         n = n->parent) {
        if (n->isDialog) {
            return HandleOf(*n);
        }
    }
    return nullptr;
}

class Win32Backend final : public Backend, private ClosingSteps {
  public:
    Win32Backend() : uiThread_(std::this_thread::get_id()) {
        // Both callbacks hold this object's address: the first serves wake-ups, the second gets
        // the ids of the timers set through SetThreadTimer.
        CreateServiceWindow([this] { Serve(); }, [this](std::uintptr_t id) { TimerFired(id); });
    }

    std::thread::id UiThread() const override { return uiThread_; }

    // Builds the real dialog from the node's template and ties the two together. Nothing is shown
    // yet; that is left to ShowWindow or RunModalLoop.
    void WindowCreated(WindowNode& dialog) override {
        CWnd* owner = dialog.dialog != nullptr ? dialog.dialog->Owner() : nullptr;
        // A dialog without an owner is given the main window, except when it is the main window,
        // which cannot own itself.
        if (owner == nullptr && AfxGetMainWnd() != dialog.object) {
            owner = AfxGetMainWnd();
        }
        auto view = std::make_unique<DialogView>(dialog);
        // The face is picked from all the dialog's texts before creation, since the template's
        // bytes carry it.
        const std::u16string face =
            FaceWithGlyphs(std::u16string(dialog.dialogTemplate->fontName), DialogTexts(dialog));
        view->window = CreateDialogFromBytes(DialogTemplateBytes(dialog, face), TopWindowOf(owner),
                                             view.get());
        // On failure the view is dropped and dialog.view is not set, so later calls for this node
        // find no window and return.
        if (view->window == nullptr) {
            std::fprintf(stderr, "vellicor: the window of dialog %u could not be created\n",
                         dialog.dialogTemplate->id);
            return;
        }
        DialogBaseUnits(view->window, dialog.baseUnits.cx, dialog.baseUnits.cy);
        const std::vector<NativeWindow> handles = DialogControls(view->window);
        // Windows and nodes are paired by position, so both must be in template order. The smaller
        // count keeps the loop inside both lists.
        const std::size_t count = std::min(handles.size(), dialog.children.size());
        for (std::size_t i = 0; i < count; ++i) {
            WindowNode& child = *dialog.children[i];
            // Set before ShowPictureAndItems, which reaches the control through this handle.
            child.view = handles[i];
            view->controls.emplace_back(handles[i], &child);
            ShowPictureAndItems(child);
        }
        // Stored as a DialogView pointer, the type ViewOf casts back to. Moving the unique_ptr
        // into the list does not move the view, so the address stays good.
        dialog.view = view.get();
        views_.push_back(std::move(view));
    }

    // The order matters: the closing policy hears of the window while its object is still known,
    // the native window goes while the view that takes its events still exists, and the view
    // itself is freed last, after the pointers to it are cleared.
    void WindowDestroying(WindowNode& dialog) override {
        DialogView* view = ViewOf(dialog);
        if (view == nullptr) {
            return;
        }
        if (dialog.object != nullptr) {
            closing_.WindowGoes(*dialog.object);
        }
        DestroyNativeWindow(view->window);
        // With their handles cleared, a later change to one of these nodes finds no window and is
        // ignored.
        for (auto& child : dialog.children) {
            child->view = nullptr;
        }
        dialog.view = nullptr;
        if (mainView_ == view) {
            mainView_ = nullptr;
        }
        std::erase_if(views_, [view](const auto& v) { return v.get() == view; });
    }

    void NodeChanged(WindowNode& node, NodeChange what) override {
        NativeWindow window = HandleOf(node);
        if (window == nullptr) {
            return;
        }
        switch (what) {
            case NodeChange::Text: {
                DialogView* owner = node.isDialog ? ViewOf(node) : ParentView(node);
                // The earlier value is put back rather than false, so a text set from within
                // another text change does not lift the outer one's guard.
                const bool was = owner != nullptr && owner->settingText;
                if (owner != nullptr) {
                    owner->settingText = true;
                }
                SetNativeText(window, node.text);
                if (owner != nullptr) {
                    owner->settingText = was;
                }
                break;
            }
            case NodeChange::Enabled:
                EnableNative(window, node.enabled);
                break;
            case NodeChange::Visible:
                ShowNative(window, node.visible);
                break;
            case NodeChange::Items:
                SetComboItems(window, node.items, node.curSel);
                break;
            case NodeChange::Selection:
                SetComboSelection(window, node.curSel);
                break;
            case NodeChange::Icon:
                ShowIcons(node, window);
                break;
            case NodeChange::Repaint:
                RepaintNative(window);
                break;
        }
    }

    // For a dialog without a modal loop. The menu items are added before the window appears, and
    // the hooks are armed last, when there is a visible window to act on.
    void ShowWindow(WindowNode& dialog) override {
        if (DialogView* view = ViewOf(dialog)) {
            view->ShowSystemMenuItems();
            ShowNative(view->window, true);
            ActivateNative(view->window);
            FocusFirstTabStop(view->window);
            ArmEnvironmentHooks(*view);
        }
    }

    // Shows the dialog and returns only when its loop has ended. Without a window it returns at
    // once, as there would be nothing to end the loop.
    void RunModalLoop(CDialog& dialog) override {
        WindowNode* node = dialog.Node();
        DialogView* view = node != nullptr ? ViewOf(*node) : nullptr;
        if (view == nullptr) {
            return;
        }
        node->visible = true;
        view->ShowSystemMenuItems();
        CentreOnOwner(view->window);
        ShowNative(view->window, true);
        ActivateNative(view->window);
        FocusFirstTabStop(view->window);
        ArmEnvironmentHooks(*view);
        // The hook is taken out before it is used, so it serves one dialog: a second modal dialog
        // opened by act does not run it again.
        if (std::function<void(CDialog&)> act = std::exchange(modalHook_, nullptr)) {
            // Runs from inside the loop below, as the first message it serves.
            pendingInLoop_ = [act, &dialog] { act(dialog); };
            WakeServiceWindow();
        }
        const NativeWindow window = view->window;
        // The condition reads the dialog itself, so the dialog has to stay alive until the loop
        // returns.
        RunLoop(window, [&dialog] { return dialog.EndRequested(); });
    }

    void EndRequested(CDialog& dialog) override {
        if (dialog.InModalLoop()) {
            // The loop may be asleep waiting for a message; the nudge makes it look at its end
            // condition again.
            NudgeLoop();
            // The main window's loop ends once those of the boxes and dialogs above it have:
            // they are closed, so the program ends whatever is up.
            if (IsMainWindow(dialog)) {
                RequestClose(&dialog);
            }
        } else if (dialog.Node() != nullptr) {
            if (NativeWindow window = HandleOf(*dialog.Node())) {
                // A dialog with no loop of its own is only hidden here; its window lasts until
                // WindowDestroying.
                ShowNative(window, false);
            }
        }
    }

    bool IsIconic(const WindowNode& dialog) const override {
        NativeWindow window = HandleOf(dialog);
        return window != nullptr && IsNativeIconic(window);
    }

    void Painted(CWnd&, const CDC&) override {}

    // Maps the pair of window and id to a thread timer id of its own, as two windows may use the
    // same id. The first pair gets 16, the next 17, and setting the first again keeps 16. timers_
    // and timerKeys_ mirror each other and must be changed together.
    void SetTimer(CWnd& window, UINT_PTR id, UINT elapseMs) override {
        auto [it, added] = timers_.try_emplace({&window, id}, 0);
        if (added) {
            it->second = nextTimerId_++;
            timerKeys_[it->second] = it->first;
        }
        // Setting a running timer again restarts it, as SetTimer does.
        SetThreadTimer(it->second, elapseMs);
    }

    bool KillTimer(CWnd& window, UINT_PTR id) override {
        auto it = timers_.find({&window, id});
        if (it == timers_.end()) {
            // False when this window has no such timer running.
            return false;
        }
        KillThreadTimer(it->second);
        timerKeys_.erase(it->second);
        timers_.erase(it);
        return true;
    }

    void KillAllTimers(CWnd& window) override {
        for (auto it = timers_.begin(); it != timers_.end();) {
            if (it->first.first == &window) {
                KillThreadTimer(it->second);
                timerKeys_.erase(it->second);
                // erase gives back the following entry, so the loop steps forward only when
                // nothing was removed.
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    int ShowMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                       UINT type, bool raisedOnWorker) override {
        if (boxHook_) {
            // Started before the box is asked for, so that the hook can find it while it is up.
            // TimerFired looks again every 20 ms until it does.
            SetThreadTimer(kBoxHookTimer, 20);
        }
        // A port thread's box has no owner and blocks no window; it is owned by the main window
        // all the same, which keeps it in front of that window, where the operator finds it.
        const bool modeless = owner == nullptr && raisedOnWorker;
        NativeWindow ownerWindow = modeless ? MainWindowHandle() : TopWindowOf(owner);
        // The framework's MB_* bits are Windows' own.
        ShowNativeBox(ownerWindow, text, caption, type, modeless);
        return IDOK;
    }

    // Wakes the service window, whose Serve then runs the queued call on the thread that owns the
    // windows.
    void CrossThreadCallQueued() override { WakeServiceWindow(); }

    std::int64_t NowMilliseconds() const override { return SystemNowMilliseconds(); }
    std::int64_t SteadyMilliseconds() const override { return SteadyNowMilliseconds(); }

    void SetModalHook(std::function<void(CDialog&)> act) { modalHook_ = std::move(act); }
    void SetBoxHook(std::function<void(NativeWindow)> act, bool closeAfter) {
        boxHook_ = std::move(act);
        closeBoxAfterHook_ = closeAfter;
    }

  private:
    // Ids of the service window's own timers, below those of the windows' timers.
    static constexpr std::uintptr_t kBoxHookTimer = 1;
    static constexpr std::uintptr_t kQuitTimer = 2;
    static constexpr std::uintptr_t kClosingTimer = 3;
    static constexpr unsigned kClosingStepMs = 20;

    static DialogView* ParentView(const WindowNode& node) {
        return node.parent != nullptr ? ViewOf(*node.parent) : nullptr;
    }

    // Gives a new control what it is to show from its node: a picture rendered from its resource,
    // or a combo box's items with the selection. Other kinds are left as they are.
    static void ShowPictureAndItems(WindowNode& child) {
        if (child.kind == ControlKind::Picture && child.control != nullptr) {
            if ((child.style & SS_TYPEMASK) == SS_ICON) {
                const Image icon = RenderIconResource(child.control->imageId, 32);
                SetPictureIcon(child.view, PixelsOf(icon));
            } else {
                const Image bitmap = RenderBitmapResource(child.control->imageId);
                SetPictureBitmap(child.view, PixelsOf(bitmap));
            }
        } else if (child.kind == ControlKind::ComboBox && !child.items.empty()) {
            SetComboItems(child.view, child.items, child.curSel);
        }
    }

    static void ShowIcons(const WindowNode& node, NativeWindow window) {
        // Each size falls back to the other, so one icon is enough for both. big is null only when
        // neither is set, and then small is null too.
        HICON big = node.bigIcon != nullptr ? node.bigIcon : node.smallIcon;
        HICON small = node.smallIcon != nullptr ? node.smallIcon : node.bigIcon;
        if (big == nullptr) {
            return;
        }
        const Image bigImage = RenderIconResource(big->resourceId, 32);
        const Image smallImage = RenderIconResource(small->resourceId, 16);
        SetWindowIcons(window, PixelsOf(bigImage), PixelsOf(smallImage));
    }

    std::vector<NativeWindow> OurWindows() const {
        std::vector<NativeWindow> windows;
        for (const auto& view : views_) {
            windows.push_back(view->window);
        }
        return windows;
    }

    void Serve() {
        // Taken out before the call, because act may open a loop that comes back into Serve; left
        // in place it would run a second time there.
        if (std::function<void()> act = std::exchange(pendingInLoop_, nullptr)) {
            act();
        }
        ServeCrossThreadCalls();
    }

    void TimerFired(std::uintptr_t id) {
        if (id == kQuitTimer) {
            // Thread timers repeat until they are killed, and one request to close is enough.
            KillThreadTimer(kQuitTimer);
            RequestClose(mainView_ != nullptr ? mainView_->Node().object : nullptr);
            return;
        }
        if (id == kBoxHookTimer) {
            NativeWindow box = FindOpenBox(OurWindows());
            if (box == nullptr) {
                return;  // not up yet
            }
            // Stopped before the hook runs, so that a box the hook keeps open for longer does not
            // bring the timer back here.
            KillThreadTimer(kBoxHookTimer);
            if (std::function<void(NativeWindow)> act = std::exchange(boxHook_, nullptr)) {
                act(box);
            }
            if (closeBoxAfterHook_) {
                CloseBox(box);
            }
            return;
        }
        if (id == kClosingTimer) {
            // Step tells whether there is more to close. The timer runs on until it says no, with
            // at most one step for each tick.
            if (!closing_.Step(*this)) {
                KillThreadTimer(kClosingTimer);
            }
            return;
        }
        auto it = timerKeys_.find(id);
        // A tick may still arrive after its timer was killed; its id is no longer in the map and
        // it is dropped.
        if (it == timerKeys_.end()) {
            return;
        }
        // A copy of the entry, not a reference: the WM_TIMER handler may kill this very timer and
        // so erase it from the map.
        const auto [window, timerId] = it->second;
        window->SendMessage(WM_TIMER, timerId, 0);
    }

    // The end-to-end hooks act on the main window only (the first window shown when the
    // application names none).
    void ArmEnvironmentHooks(DialogView& view) {
        if (hooksArmed_ || (AfxGetMainWnd() != nullptr && AfxGetMainWnd() != view.Node().object)) {
            return;
        }
        // Set once and never cleared, so the first window that qualifies becomes mainView_ and a
        // later one does not replace it.
        hooksArmed_ = true;
        mainView_ = &view;
        if (const char* ms = std::getenv("VELLICOR_QUIT_AFTER_MS"); ms != nullptr && *ms) {
            // A negative number becomes 0, and so does text that is no number: "1500" waits a
            // second and a half, "-5" and "abc" fire as soon as they can. Unset or empty means no
            // timer.
            SetThreadTimer(kQuitTimer, static_cast<unsigned>(std::max(std::atoi(ms), 0)));
        }
    }

    // Ends the program as the operator would (platform/ClosingPolicy.h), a step every 20 ms.
    void RequestClose(CWnd* mainWindow) {
        // The request is recorded before the timer starts, and the steps run from TimerFired.
        // Asking again merely restarts the 20 ms wait.
        closing_.Request(mainWindow);
        SetThreadTimer(kClosingTimer, kClosingStepMs);
    }

    // Called back by the closing policy. Closes at most one thing for each call and returns true
    // if it found one, false when nothing is left above the main window.
    bool CloseInnermost(CWnd*) override {
        // A menu runs a loop of its own, so it goes first; then boxes, then our other dialogs.
        if (EndNativeMenu()) {
            return true;
        }
        if (NativeWindow box = FindOpenBox(OurWindows())) {
            CloseBox(box);
            return true;
        }
        // views_ is in order of creation, so going backwards meets the newest dialog first. The
        // main view and hidden dialogs are passed over.
        for (auto it = views_.rbegin(); it != views_.rend(); ++it) {
            DialogView& view = **it;
            if (&view != mainView_ && IsNativeVisible(view.window)) {
                // Goes through the system command, so the dialog's own close handling runs as if
                // its close box had been used.
                ChooseSystemCommand(view.window, SC_CLOSE);
                return true;
            }
        }
        return false;
    }

    // The application's main window, or, in a program that names none, a window without owner.
    static bool IsMainWindow(CDialog& dialog) {
        CWnd* main = AfxGetMainWnd();
        return main != nullptr ? main == &dialog : dialog.Owner() == nullptr;
    }

    // The window the application names comes first; mainView_ stands in only when it names none.
    // Null when no main window is up yet.
    NativeWindow MainWindowHandle() const {
        CWnd* main = AfxGetMainWnd();
        if (main != nullptr) {
            return TopWindowOf(main);
        }
        return mainView_ != nullptr ? mainView_->window : nullptr;
    }

    std::thread::id uiThread_;
    // Owns the views, in order of creation. Nodes, mainView_ and the native windows hold plain
    // pointers to them, so an entry may be removed only through WindowDestroying.
    std::vector<std::unique_ptr<DialogView>> views_;
    DialogView* mainView_ = nullptr;
    std::map<std::pair<CWnd*, UINT_PTR>, std::uintptr_t> timers_;
    // The reverse of timers_, by which a tick's id leads back to the window and the id it chose.
    std::map<std::uintptr_t, std::pair<CWnd*, UINT_PTR>> timerKeys_;
    // Starts above the service window's own timer ids 1 to 3, and numbers are not reused.
    std::uintptr_t nextTimerId_ = 16;
    std::function<void(CDialog&)> modalHook_;
    std::function<void(NativeWindow)> boxHook_;
    bool closeBoxAfterHook_ = true;
    std::function<void()> pendingInLoop_;
    bool hooksArmed_ = false;
    ClosingPolicy closing_;
};

// The same object as the installed backend under its full type, so the hook functions below can
// reach what Backend does not offer.
Win32Backend* installed = nullptr;

}  // namespace

BackendScope::BackendScope() {
    if (CurrentBackend() != nullptr) {
        // Thrown before anything is created, so the backend already in place is left as it was.
        throw std::logic_error("Win32 backend: another backend is installed");
    }
    installed = new Win32Backend;
    InstallBackend(installed);
}

BackendScope::~BackendScope() {
    // Taken out of use before it is deleted, so the framework does not hold a pointer to a dead
    // backend.
    InstallBackend(nullptr);
    delete installed;
    installed = nullptr;
}

// Null when the framework object has no node or its window is not created or already gone.
NativeWindow WindowOf(const CWnd& window) {
    return window.Node() != nullptr ? HandleOf(*window.Node()) : nullptr;
}

// Null also when the dialog has no control with this id.
NativeWindow WindowOf(const CWnd& dialog, int controlId) {
    const WindowNode* node = dialog.Node();
    const WindowNode* child = node != nullptr ? FindChild(*node, controlId) : nullptr;
    return child != nullptr ? child->view : nullptr;
}

// Kept until the next modal dialog runs, and a second call before that replaces the first. Without
// an installed backend it does nothing.
void WhenNextModalRuns(std::function<void(CDialog&)> act) {
    if (installed != nullptr) {
        installed->SetModalHook(std::move(act));
    }
}

void WhenNextBoxShows(std::function<void(NativeWindow box)> act, bool closeAfter) {
    if (installed != nullptr) {
        installed->SetBoxHook(std::move(act), closeAfter);
    }
}

// The application does its work inside InitInstance, modal loops included; once that returns the
// process ends with exit code 0.
[[noreturn]] int RunApplication(int, char**) {
    {
        // Installed for good: the process leaves below without tearing anything down.
        static BackendScope* scope = new BackendScope;
        (void)scope;
    }
    if (CWinApp* application = AfxGetApp()) {
        application->InitInstance();
    }
    // _Exit flushes no streams, so they are all flushed here. Standard error is finished
    // afterwards, so that what this flush writes still gets through the pipe to the copy.
    std::fflush(nullptr);
    FinishStandardErrorCopy();
    // No destructor may wait for a port thread blocked in a message to a window that no
    // longer runs a loop, so static destructors are skipped.
    std::_Exit(0);
}

}  // namespace platform::win32
