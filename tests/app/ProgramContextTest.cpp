// The program's context: what it is given is what the layers use while it lives, what it
// replaced is back once it goes, a part it is not given stays as a layer's test put it, and it
// starts the program-wide records afresh.

#include <gtest/gtest.h>

#include <string>

#include "app/ProgramContext.h"
#include "app/TrendMenu.h"
#include "app/VellicorApp.h"
#include "monitor/LogFileSystem.h"
#include "platform/Menu.h"
#include "platform/Wnd.h"
#include "protocol/LineState.h"
#include "protocol/ProtocolContext.h"
#include "serial/SerialMessageBox.h"
#include "serial/testing/BoxRecorder.h"
#include "tests/support/FaultyLogFileSystem.h"

namespace {

// Files that are never there: only where the calls go is looked at.
class NoFiles : public LogFileSystem {
  public:
    bool Exists(const std::filesystem::path&) override { return false; }
    bool CreateDirectory(const std::filesystem::path&) override { return false; }
    int OpenForWriting(const std::filesystem::path&) override { return -1; }
    std::size_t Write(int, const char*, std::size_t) override { return 0; }
    void Close(int) override {}
    long ReadStart(const std::filesystem::path&, char*, std::size_t) override { return -1; }
};

int TrendItems() {
    CMenu menu;
    AppendTrendMenuItem(menu);
    return menu.GetMenuItemCount();
}

TEST(ProgramContext, ItsPartsAreInPlaceWhileItLivesAndWhatTheyReplacedComesBack) {
    vellicor::testing::FaultyLogFileSystem files;  // a test's stand-in before the context's
    LogFileSystem& before = CurrentLogFileSystem();
    CVellicorApp app;
    int opened = 0;
    std::u16string boxText;
    {
        NoFiles contextFiles;
        const vellicor::ProgramContext context(
            {.protocol = &app,
             .serialBoxes =
                 [&](CWnd*, const std::u16string& text, const std::u16string&, UINT) {
                     boxText = text;
                     return IDOK;
                 },
             .logFiles = &contextFiles,
             .trendWindow = [&](CWnd&) { ++opened; }});
        EXPECT_EQ(CurrentProtocolContext(), &app);
        EXPECT_EQ(&CurrentLogFileSystem(), &contextFiles);
        serial::SerialMessageBox(nullptr, u"COM3 gone", u"Application Error", MB_OK);
        EXPECT_EQ(boxText, u"COM3 gone");
        EXPECT_EQ(TrendItems(), 1);
        CWnd owner;
        EXPECT_TRUE(OpenTrendWindowFor(IDM_TRENDWINDOW, owner));
        EXPECT_EQ(opened, 1);
    }
    EXPECT_EQ(CurrentProtocolContext(), nullptr);
    EXPECT_EQ(&CurrentLogFileSystem(), &before);
    EXPECT_EQ(TrendItems(), 0);
    // The platform's box again: without a window backend it is answered at once, unseen.
    boxText.clear();
    serial::SerialMessageBox(nullptr, u"COM3 gone", u"Application Error", MB_OK);
    EXPECT_EQ(boxText, u"");
}

TEST(ProgramContext, APartNotGivenStaysAsALayersTestPutItAndTheRecordsStartAfresh) {
    serial::testing::BoxRecorder boxes;
    LineState = LINE_REQUEST_SENT;
    {
        const vellicor::ProgramContext context;
        EXPECT_EQ(LineState, LINE_IDLE);
        serial::SerialMessageBox(nullptr, u"first", u"Application Error", MB_OK);
        LineState = LINE_REPLY_COMPLETE;
    }
    EXPECT_EQ(LineState, LINE_IDLE);
    serial::SerialMessageBox(nullptr, u"second", u"Application Error", MB_OK);
    ASSERT_EQ(boxes.Count(), 2U);
    EXPECT_EQ(boxes.Boxes()[0].text, u"first");
}

}  // namespace
