#pragma once
// How the program ends when asked to: by the main window's close box, Enter or Escape, by a
// signal to end, or by a test hook. Whatever is up goes first, innermost first, as the operator
// would close it (a menu dismissed, a box answered OK, a dialog by its close box), then the main
// window gets its close box, unless its end was asked for already. The request holds until the
// main window's run has ended: a box or a menu that opens meanwhile, a port thread's box
// included, goes too, and a later request is never lost.
//
// Both real backends run it: they call Step every few milliseconds while Requested() holds and
// say when the main window goes.

class CWnd;

namespace platform {

// What a backend closes for the policy.
class ClosingSteps {
  public:
    virtual ~ClosingSteps() = default;
    // Closes one menu, box or dialog that is up, other than the main window (the innermost
    // first); false when none is.
    virtual bool CloseInnermost(CWnd* mainWindow) = 0;
};

class ClosingPolicy {
  public:
    // mainWindow null: the application's main window, once there is one.
    void Request(CWnd* mainWindow = nullptr);
    bool Requested() const { return requested_; }
    // One step towards the end; false once there is nothing more to do (the request is over).
    bool Step(ClosingSteps& steps);
    // A window goes: when it is the main window, its run is over and so is the request.
    void WindowGoes(const CWnd& window);

  private:
    CWnd* MainWindow() const;

    bool requested_ = false;
    CWnd* mainWindow_ = nullptr;
    bool mainSeen_ = false;
};

}  // namespace platform
