// The closing policy as the backends run it: what is up goes innermost first, then the main
// window gets its close box; the request holds until the main window has gone, whatever opens
// meanwhile, and a request made before the main window exists waits for it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ClosingPolicy.h"
#include "platform/headless/Session.h"
#include "tests/platform/TestDialog.h"

namespace {

// Stands in for a backend's boxes, dialogs and menus: the names of what is up, innermost last.
class UpOnScreen : public platform::ClosingSteps {
  public:
    bool CloseInnermost(CWnd*) override {
        if (up.empty()) {
            return false;
        }
        closed.push_back(up.back());
        up.pop_back();
        return true;
    }
    std::vector<std::string> up;
    std::vector<std::string> closed;
};

TEST(ClosingPolicy, ClosesWhatIsUpThenTheMainWindowAndHoldsUntilItHasGone) {
    platform::headless::Session session;
    testdlg::CTestDlg main;
    ASSERT_TRUE(session.Create(main));
    UpOnScreen screen;
    screen.up = {"system menu", "box"};
    platform::ClosingPolicy policy;
    policy.Request(&main);

    EXPECT_TRUE(policy.Step(screen));
    EXPECT_TRUE(policy.Step(screen));
    EXPECT_EQ(screen.closed, (std::vector<std::string>{"box", "system menu"}));
    EXPECT_FALSE(main.EndRequested());
    EXPECT_TRUE(policy.Step(screen));
    EXPECT_TRUE(main.EndRequested()) << "the main window's close box";
    EXPECT_EQ(main.Result(), IDCANCEL);

    // A port's box that comes up after the close was sent goes too, and so on, until the main
    // window has gone; a second request changes nothing.
    screen.up = {"port box"};
    policy.Request();
    EXPECT_TRUE(policy.Step(screen));
    EXPECT_EQ(screen.closed.back(), "port box");
    EXPECT_TRUE(policy.Step(screen));
    EXPECT_TRUE(policy.Requested());
    main.DestroyWindow();
    policy.WindowGoes(main);
    EXPECT_FALSE(policy.Requested());
    EXPECT_FALSE(policy.Step(screen));
}

TEST(ClosingPolicy, ARequestBeforeTheMainWindowExistsWaitsForIt) {
    platform::headless::Session session;
    testdlg::CTestDlg main;
    UpOnScreen screen;
    screen.up = {"start-up box"};
    platform::ClosingPolicy policy;
    policy.Request(&main);
    EXPECT_TRUE(policy.Step(screen));
    EXPECT_TRUE(policy.Step(screen)) << "no window yet: the request waits";
    EXPECT_EQ(screen.closed, std::vector<std::string>{"start-up box"});

    ASSERT_TRUE(session.Create(main));
    EXPECT_TRUE(policy.Step(screen));
    EXPECT_TRUE(main.EndRequested());
}

}  // namespace
