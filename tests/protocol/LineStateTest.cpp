/*
 * Checks that SetLineState stores the new state and then sends one step message, synchronously, to
 * the window that owns the master. The state is a global, so the fixture sets it to idle before
 * and after each test. The fixture links context, master and window; single tests cut one link to
 * see how far a change still gets. The recording window notes each message together with the state
 * at that moment, which makes the order of storing and sending visible.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/Wnd.h"
#include "protocol/LineState.h"
#include "protocol/ModbusMaster.h"
#include "tests/support/TestProtocolContext.h"

namespace {

struct Delivered {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::int32_t lineStateSeen;  // LineState while the handler ran
};

// Records every message, and can answer one state with another, as the engine does.
class RecordingWindow : public CWnd {
  public:
    std::vector<Delivered> delivered;
    // The state to answer; -1 means that no answer is armed.
    std::int32_t answerTo = -1;
    std::int32_t answerWith = LINE_IDLE;

  protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Recorded before any answer is sent, so an outer step stands ahead of the nested one it
        // causes.
        delivered.push_back({message, wParam, lParam, LineState});
        if (message == WM_MODBUS_STEP && lParam == answerTo) {
            // Disarmed first because SetLineState comes back into this handler before it returns.
            // Otherwise an answer equal to the awaited state would recurse without end.
            answerTo = -1;
            SetLineState(answerWith);
        }
        return 0;
    }
};

class SetLineStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LineState = LINE_IDLE;
        app.master = &master;
        master.ownerWindow = &window;
    }
    void TearDown() override { LineState = LINE_IDLE; }

    vellicor::testing::TestProtocolContext app;
    CModbusMaster master;
    RecordingWindow window;
};

TEST(LineStateMessage, KeepsItsNumbers) {
    EXPECT_EQ(WM_MODBUS_STEP, 0x0400u + 101);
    EXPECT_EQ(STEP_EVENT_ID, 1229u);
}

TEST_F(SetLineStateTest, SendsOneStepAfterStoringTheState) {
    SetLineState(LINE_REPLY_COMPLETE);
    EXPECT_EQ(LineState, LINE_REPLY_COMPLETE);
    ASSERT_EQ(window.delivered.size(), 1u);
    EXPECT_EQ(window.delivered[0].message, WM_MODBUS_STEP);
    EXPECT_EQ(window.delivered[0].wParam, 1229u);
    EXPECT_EQ(window.delivered[0].lParam, 3);
    // Had the message gone out before the store, the handler would have seen LINE_IDLE here.
    EXPECT_EQ(window.delivered[0].lineStateSeen, LINE_REPLY_COMPLETE);
}

// The engine's handler changes the state again from inside the step: each nested step carries
// the value current when it was sent, and the last change wins.
TEST_F(SetLineStateTest, NestedChangesArriveInOrder) {
    window.answerTo = LINE_REPLY_COMPLETE;
    window.answerWith = LINE_IDLE;
    SetLineState(LINE_REPLY_COMPLETE);
    ASSERT_EQ(window.delivered.size(), 2u);
    EXPECT_EQ(window.delivered[0].lParam, LINE_REPLY_COMPLETE);
    EXPECT_EQ(window.delivered[1].lParam, LINE_IDLE);
    EXPECT_EQ(window.delivered[1].lineStateSeen, LINE_IDLE);
    EXPECT_EQ(LineState, LINE_IDLE);
}

// A missing window stops only the message, whereas a missing master, in the next test, also keeps
// the state from being stored.
TEST_F(SetLineStateTest, WithoutOwnerWindowStoresButSendsNothing) {
    master.ownerWindow = nullptr;
    SetLineState(LINE_REQUEST_SENT);
    EXPECT_EQ(LineState, LINE_REQUEST_SENT);
    EXPECT_TRUE(window.delivered.empty());
}

TEST_F(SetLineStateTest, WithoutMasterChangesNothing) {
    app.master = nullptr;
    SetLineState(LINE_REQUEST_SENT);
    EXPECT_EQ(LineState, LINE_IDLE);
    EXPECT_TRUE(window.delivered.empty());
}

TEST(SetLineStateWithoutApplication, ChangesNothing) {
    // Holds only while no protocol context exists, so this test must not use the fixture.
    ASSERT_EQ(CurrentProtocolContext(), nullptr);
    LineState = LINE_IDLE;
    SetLineState(LINE_REQUEST_SENT);
    EXPECT_EQ(LineState, LINE_IDLE);
}

}  // namespace
