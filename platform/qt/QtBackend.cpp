#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/Backend.h"
#include "platform/ClosingPolicy.h"
#include "platform/CrossThread.h"
#include "platform/Dialog.h"
#include "platform/SystemClock.h"
#include "platform/WinApp.h"
#include "platform/qt/DialogWidgets.h"
#include "platform/qt/QtPlatform.h"
#include "platform/qt/QtResources.h"
#include "platform/qt/TerminationSignals.h"
#include "platform/qt/TimerSchedule.h"

namespace platform::qt {
namespace {

QMessageBox::Icon BoxIcon(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR:
            return QMessageBox::Critical;
        case MB_ICONWARNING:
            return QMessageBox::Warning;
        case MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

class QtBackend : public Backend, private ClosingSteps {
  public:
    QtBackend() : uiThread_(std::this_thread::get_id()), dispatcher_(new QObject) {
        wake_.setTimerType(Qt::PreciseTimer);
        wake_.setSingleShot(true);
        QObject::connect(&wake_, &QTimer::timeout, &wake_, [this] { ServeTimers(); });
    }
    ~QtBackend() override { delete dispatcher_; }

    std::thread::id UiThread() const override { return uiThread_; }

    void WindowCreated(WindowNode& dialog) override {
        QWidget* parent = nullptr;
        CWnd* owner = dialog.dialog != nullptr ? dialog.dialog->Owner() : nullptr;
        if (owner == nullptr && AfxGetMainWnd() != dialog.object) {
            owner = AfxGetMainWnd();
        }
        if (owner != nullptr && owner->Node() != nullptr) {
            parent = static_cast<QWidget*>(owner->Node()->view);
        }
        BuildDialogWidgets(dialog, parent);
    }

    void WindowDestroying(WindowNode& dialog) override {
        if (dialog.object != nullptr) {
            closing_.WindowGoes(*dialog.object);
        }
        ReleaseDialogWidgets(dialog);
    }

    void NodeChanged(WindowNode& node, NodeChange what) override { ShowNodeChange(node, what); }

    void ShowWindow(WindowNode& dialog) override {
        if (auto* widget = static_cast<QWidget*>(dialog.view)) {
            widget->show();
            widget->activateWindow();
            ArmEnvironmentHooks(dialog);
        }
    }

    void RunModalLoop(CDialog& dialog) override {
        WindowNode* node = dialog.Node();
        auto* widget = node != nullptr ? static_cast<QWidget*>(node->view) : nullptr;
        if (widget == nullptr) {
            return;
        }
        node->visible = true;
        widget->setWindowModality(Qt::ApplicationModal);
        widget->show();
        widget->activateWindow();
        FocusFirstControl(*node);
        ArmEnvironmentHooks(*node);
        QEventLoop loop;
        loops_[&dialog] = &loop;
        if (std::function<void(CDialog&)> act = TakeModalHook()) {
            QTimer::singleShot(0, &loop, [act, &dialog] { act(dialog); });
        }
        if (!dialog.EndRequested()) {
            loop.exec();
        }
        loops_.erase(&dialog);
    }

    void EndRequested(CDialog& dialog) override {
        auto it = loops_.find(&dialog);
        if (it != loops_.end()) {
            // Takes effect once the current message has been handled, and once the loops of
            // what is up above the main window (boxes, dialogs, a menu) have ended: they are
            // closed, so the program ends whatever is up.
            it->second->quit();
            if (IsMainWindow(dialog)) {
                RequestClose(&dialog, 20);
            }
        } else if (dialog.Node() != nullptr && dialog.Node()->view != nullptr) {
            static_cast<QWidget*>(dialog.Node()->view)->hide();
        }
    }

    bool IsIconic(const WindowNode& dialog) const override {
        auto* widget = static_cast<QWidget*>(dialog.view);
        return widget != nullptr && widget->isMinimized();
    }

    void Painted(CWnd&, const CDC&) override {}

    void SetTimer(CWnd& window, UINT_PTR id, UINT elapseMs) override {
        // Engine time-outs keep their times; only the coalescable timers move to meet them.
        schedule_.Start({&window, id}, elapseMs, false, SteadyNowMilliseconds());
        ArmWake();
    }

    void SetCoalescableTimer(CWnd& window, UINT_PTR id, UINT elapseMs) override {
        const std::int64_t now = SteadyNowMilliseconds();
        schedule_.SetWallOffset(SystemNowMilliseconds() - now);
        schedule_.Start({&window, id}, elapseMs, true, now);
        ArmWake();
    }

    bool KillTimer(CWnd& window, UINT_PTR id) override {
        const bool killed = schedule_.Kill({&window, id});
        ArmWake();
        return killed;
    }

    void KillAllTimers(CWnd& window) override {
        schedule_.KillAll(&window);
        ArmWake();
    }

    int ShowMessageBox(CWnd* owner, const std::u16string& text, const std::u16string& caption,
                       UINT type, bool raisedOnWorker) override {
        QWidget* parent = nullptr;
        if (owner != nullptr && owner->Node() != nullptr) {
            for (WindowNode* n = owner->Node(); n != nullptr; n = n->parent) {
                if (n->isDialog) {
                    parent = static_cast<QWidget*>(n->view);
                }
            }
        }
        QMessageBox box(BoxIcon(type), ToQString(caption), ToQString(text), QMessageBox::Ok,
                        parent);
        box.setTextFormat(Qt::PlainText);
        // As a Chinese system labels it, like the dialogs' own buttons.
        box.button(QMessageBox::Ok)->setText(QStringLiteral("确定"));
        const bool modeless = owner == nullptr && raisedOnWorker;
        box.setWindowModality(modeless ? Qt::NonModal : Qt::ApplicationModal);
        if (modeless) {
            // Only a window under the modal one takes input while that runs (the main window
            // runs modally), so the box sits on it, still blocking nothing.
            box.setParent(QApplication::activeModalWidget(), box.windowFlags());
        }
        {
            std::lock_guard lock(boxesMutex_);
            shownBoxes_.push_back(ShownBox{caption, text, type});
        }
        if (std::function<void(QMessageBox&)> act = TakeBoxHook()) {
            QTimer::singleShot(0, &box, [act, &box] { act(box); });
        }
        if (modeless) {
            RunModeless(box);
        } else {
            box.exec();
        }
        return IDOK;
    }

    void CrossThreadCallQueued() override {
        QMetaObject::invokeMethod(
            dispatcher_, [] { ServeCrossThreadCalls(); }, Qt::QueuedConnection);
    }

    std::int64_t NowMilliseconds() const override { return SystemNowMilliseconds(); }
    std::int64_t SteadyMilliseconds() const override { return SteadyNowMilliseconds(); }

    void SetModalHook(std::function<void(CDialog&)> act) { modalHook_ = std::move(act); }
    void SetBoxHook(std::function<void(QMessageBox&)> act) { boxHook_ = std::move(act); }
    std::vector<ShownBox> Boxes() {
        std::lock_guard lock(boxesMutex_);
        return shownBoxes_;
    }

  private:
    std::function<void(CDialog&)> TakeModalHook() { return std::exchange(modalHook_, nullptr); }
    std::function<void(QMessageBox&)> TakeBoxHook() { return std::exchange(boxHook_, nullptr); }

    // One pass: every timer due now, the coalescable ones that come with them first. The wake
    // is armed before each handler runs, so a nested loop (a box) goes on serving timers.
    void ServeTimers() {
        schedule_.SetGrid(CaretBlinks() ? kBlinkGridMs : 0);
        const std::int64_t now = SteadyNowMilliseconds();
        schedule_.SetWallOffset(SystemNowMilliseconds() - now);
        while (std::optional<TimerSchedule::Key> due = schedule_.TakeDue(now)) {
            ArmWake();
            static_cast<CWnd*>(due->window)->SendMessage(WM_TIMER, due->id, 0);
        }
        ArmWake();
    }

    // Qt's coarse timers, the text cursor's blinking among them, keep to the steady clock's
    // whole and half seconds.
    static constexpr std::int64_t kBlinkGridMs = 500;

    static bool CaretBlinks() {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return edit != nullptr && !edit->isReadOnly() && QApplication::cursorFlashTime() > 0;
    }

    void ArmWake() {
        const std::optional<std::int64_t> wake = schedule_.NextWake();
        if (!wake) {
            wake_.stop();
            return;
        }
        if (wake_.isActive() && armedWakeMs_ == *wake) {
            return;
        }
        armedWakeMs_ = *wake;
        const std::int64_t delay = std::max<std::int64_t>(0, *wake - SteadyNowMilliseconds());
        wake_.start(static_cast<int>(std::min<std::int64_t>(delay, INT32_MAX)));
    }

    // exec() would make the box modal; this loop serves everything, the windows' input too,
    // until the box is closed.
    static void RunModeless(QMessageBox& box) {
        QEventLoop loop;
        QObject::connect(&box, &QDialog::finished, &loop, &QEventLoop::quit);
        box.show();
        loop.exec();
    }

    static void FocusFirstControl(WindowNode& dialog) {
        for (auto& child : dialog.children) {
            auto* widget = static_cast<QWidget*>(child->view);
            if (widget != nullptr && child->enabled && child->visible &&
                (child->style & WS_TABSTOP) != 0) {
                widget->setFocus(Qt::TabFocusReason);
                return;
            }
        }
    }

    // The end-to-end hooks act on the main window only (the first window shown when the
    // application names none).
    void ArmEnvironmentHooks(WindowNode& dialog) {
        if (hooksArmed_ || (AfxGetMainWnd() != nullptr && AfxGetMainWnd() != dialog.object)) {
            return;
        }
        hooksArmed_ = true;
        QPointer<QWidget> widget(static_cast<QWidget*>(dialog.view));
        CWnd* window = dialog.object;
        if (const char* path = std::getenv("VELLICOR_SCREENSHOT"); path != nullptr && *path) {
            const std::string target = path;
            int delay = 500;
            if (const char* ms = std::getenv("VELLICOR_SCREENSHOT_AFTER_MS");
                ms != nullptr && *ms) {
                delay = std::max(std::atoi(ms), 0);
            }
            QTimer::singleShot(delay, widget, [widget, target] {
                if (widget != nullptr) {
                    widget->grab().save(QString::fromStdString(target), "PNG");
                }
            });
        }
        if (const char* ms = std::getenv("VELLICOR_QUIT_AFTER_MS"); ms != nullptr && *ms) {
            const int delay = std::max(std::atoi(ms), 0);
            QTimer::singleShot(delay, dispatcher_, [this, window] { RequestClose(window, 50); });
        }
    }

  public:
    // Ends the program as the operator would (platform/ClosingPolicy.h), one step every stepMs.
    // Null: the application's main window.
    void RequestClose(CWnd* mainWindow, int stepMs) {
        closing_.Request(mainWindow);
        closingStepMs_ = stepMs;
        ScheduleClosingStep(0);
    }

  private:
    // The next step is due before this one runs: a step that ends in a loop of its own (a box
    // that a closing dialog shows) is followed by the next all the same, which closes that.
    void ScheduleClosingStep(int delayMs) {
        if (closingStepPending_) {
            return;
        }
        closingStepPending_ = true;
        QTimer::singleShot(delayMs, dispatcher_, [this] {
            closingStepPending_ = false;
            if (!closing_.Requested()) {
                return;
            }
            ScheduleClosingStep(closingStepMs_);
            closing_.Step(*this);
        });
    }

    bool CloseInnermost(CWnd* mainWindow) override {
        // A menu runs a loop of its own, so it goes first; then a worker's box, modal to no
        // window; then boxes and dialogs above the main window.
        if (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            return true;
        }
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box != nullptr && box->isVisible() && !box->isModal()) {
                box->done(QMessageBox::Ok);
                return true;
            }
        }
        QWidget* main = mainWindow != nullptr ? WidgetOf(*mainWindow) : nullptr;
        if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != main) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                box->done(QMessageBox::Ok);
            } else {
                modal->close();
            }
            return true;
        }
        return false;
    }

    // The application's main window, or, in a program that names none, a window without owner.
    static bool IsMainWindow(CDialog& dialog) {
        CWnd* main = AfxGetMainWnd();
        return main != nullptr ? main == &dialog : dialog.Owner() == nullptr;
    }

  private:
    std::thread::id uiThread_;
    QObject* dispatcher_;
    TimerSchedule schedule_;
    QTimer wake_;
    std::int64_t armedWakeMs_ = 0;
    std::map<CDialog*, QEventLoop*> loops_;
    std::function<void(CDialog&)> modalHook_;
    std::function<void(QMessageBox&)> boxHook_;
    std::mutex boxesMutex_;
    std::vector<ShownBox> shownBoxes_;
    bool hooksArmed_ = false;
    ClosingPolicy closing_;
    int closingStepMs_ = 20;
    bool closingStepPending_ = false;
};

QtBackend* installed = nullptr;

}  // namespace

void EnsureApplication() {
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "vellicor";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
}

BackendScope::BackendScope() {
    if (CurrentBackend() != nullptr) {
        throw std::logic_error("Qt backend: another backend is installed");
    }
    EnsureApplication();
    installed = new QtBackend;
    InstallBackend(installed);
}

BackendScope::~BackendScope() {
    InstallBackend(nullptr);
    delete installed;
    installed = nullptr;
}

QWidget* WidgetOf(const CWnd& window) {
    return window.Node() != nullptr ? static_cast<QWidget*>(window.Node()->view) : nullptr;
}

QWidget* WidgetOf(const CWnd& dialog, int controlId) {
    const WindowNode* node = dialog.Node();
    const WindowNode* child = node != nullptr ? FindChild(*node, controlId) : nullptr;
    return child != nullptr ? static_cast<QWidget*>(child->view) : nullptr;
}

bool WriteWindowPng(const CWnd& dialog, const std::string& path) {
    QWidget* widget = WidgetOf(dialog);
    return widget != nullptr && widget->grab().save(QString::fromStdString(path), "PNG");
}

std::string MappedFontFamily(const std::u16string& templateFont) {
    EnsureApplication();
    return FontFamilyFor(templateFont).toStdString();
}

void WhenNextModalRuns(std::function<void(CDialog&)> act) {
    if (installed != nullptr) {
        installed->SetModalHook(std::move(act));
    }
}

void WhenNextBoxShows(std::function<void(QMessageBox&)> act) {
    if (installed != nullptr) {
        installed->SetBoxHook(std::move(act));
    }
}

void RequestProgramEnd() {
    if (installed != nullptr) {
        installed->RequestClose(nullptr, 20);
    }
}

std::vector<ShownBox> ShownBoxes() {
    return installed != nullptr ? installed->Boxes() : std::vector<ShownBox>{};
}

void SetDesktopIdentity(const char* programName, const char* desktopFileName) {
    QCoreApplication::setApplicationName(QString::fromUtf8(programName));
    QGuiApplication::setDesktopFileName(QString::fromUtf8(desktopFileName));
}

[[noreturn]] int RunApplication(int argc, char** argv) {
    // The window is small and changes little: each repaint goes to the X server over the
    // socket, not through shared memory, which makes the program wait for the server after
    // every repaint.
    if (qEnvironmentVariableIsEmpty("QT_XCB_NO_MITSHM")) {
        qputenv("QT_XCB_NO_MITSHM", "1");
    }
    QApplication app(argc, argv);
    // Qt splits large fills among a pool of threads; for this window one helper is plenty, and
    // waking a dozen of them costs more than the fill.
    QThreadPool::globalInstance()->setMaxThreadCount(1);
    {
        // Installed for good: the process leaves below without tearing anything down.
        static BackendScope* scope = new BackendScope;
        (void)scope;
    }
    // A signal to end closes the window as the operator would, so the records get their last
    // write and the program leaves with exit code 0.
    if (!WatchTerminationSignals(&app, [] { RequestProgramEnd(); })) {
        std::fprintf(stderr, "vellicor: termination signals are not handled\n");
    }
    if (CWinApp* application = AfxGetApp()) {
        application->InitInstance();
    }
    std::fflush(nullptr);
    // No destructor may wait for a port thread blocked in a message to a window that no
    // longer runs a loop, so static destructors are skipped.
    std::_Exit(0);
}

}  // namespace platform::qt
