// The backend interface tests on the headless backend.

#include "platform/headless/Session.h"
#include "tests/platform/BackendInterfaceTests.h"

namespace {

// Passes each call on to a headless session, so the shared tests run without a screen.
class HeadlessHarness {
  public:
    void Create(CDialog& dlg) { session.Create(dlg); }
    bool Click(CDialog& dlg, int id) { return session.Click(dlg, id); }
    bool Type(CDialog& dlg, int id, const std::u16string& text) {
        return session.Type(dlg, id, text);
    }
    bool Select(CDialog& dlg, int id, int index) { return session.SelectComboItem(dlg, id, index); }
    bool PressEnter(CDialog& dlg) { return session.PressEnter(dlg); }
    bool PressEscape(CDialog& dlg) { return session.PressEscape(dlg); }
    // Settles once and asks once. A condition that doesn't hold by then gives false instead of a
    // longer wait.
    bool ServeUntil(const std::function<bool()>& done) {
        session.Settle();
        return done();
    }
    void InNextModalDialog(UINT templateId, std::function<void(CDialog&)> act) {
        // The callback runs after this function has returned, so it takes `act` over by move. It
        // hands on the dialog alone, because the shared tests don't know the driver type.
        session.WhenDialogOpens(
            templateId,
            [act = std::move(act)](platform::headless::DialogDriver& d) { act(d.Dialog()); });
    }
    void InNextBox(std::function<void()> act) {
        session.WhenNextBoxShows([act = std::move(act)](platform::headless::BoxDriver&) { act(); });
    }

    platform::headless::Session session;
};

}  // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Headless, BackendInterfaceTest, HeadlessHarness);
