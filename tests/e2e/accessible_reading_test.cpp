// The monitor driven as assistive technology drives it, through Qt's accessibility interfaces:
// the buttons pressed by their action, the address set through EditableText (which is
// QLineEdit::setText, no key strokes). The reading must use the address set so, on a real
// pseudo-terminal with the simulator at slave address 7.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <string>

#include "app/ProgramContext.h"
#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "platform/TextFunctions.h"
#include "platform/qt/QtPlatform.h"
#include "protocol/ModbusMaster.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace std::chrono_literals;
using vellicor::e2e::Contains;
using vellicor::e2e::ServeUntil;
using vellicor::test_support::ChildProcess;

QAccessibleInterface* Accessible(const CWnd& dlg, int id) {
    QWidget* widget = platform::qt::WidgetOf(dlg, id);
    return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

bool Press(const CWnd& dlg, int id) {
    QAccessibleInterface* button = Accessible(dlg, id);
    if (button == nullptr || button->actionInterface() == nullptr || button->state().disabled) {
        return false;
    }
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    return true;
}

TEST(AccessibleReading, TheAddressSetThroughEditableTextIsTheOneRead) {
    const vellicor::e2e::LiveWorkspace workspace("vellicor-a11y");
    ChildProcess sim(VELLICOR_SIM_PATH, {"--dosdevices", workspace.Devices().string(), "--port",
                                         "1", "--address", "7"});
    ASSERT_TRUE(sim.WaitForLine("vellicor-sim: COM1 ->", 5s)) << sim.Out() << sim.Err();

    platform::qt::BackendScope backend;
    CVellicorApp app;
    const vellicor::ProgramContext context({.protocol = &app});
    CVellicorDlg dlg;
    vellicor::e2e::WireAsAtStartUp(app, dlg);
    ASSERT_FALSE(app.stationTables.empty());
    ASSERT_TRUE(dlg.Create());

    // A pressed button clicks itself shortly after, from the loop.
    ASSERT_TRUE(Press(dlg, 1005));  // " 打开"
    ASSERT_TRUE(ServeUntil([&] { return app.stationTables[0].portOpen == 1; }, 2s));
    QAccessibleInterface* address = Accessible(dlg, 1000);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->text(QAccessible::Name), QStringLiteral("Address:"));
    ASSERT_NE(address->editableTextInterface(), nullptr);
    address->editableTextInterface()->replaceText(0, 0, QStringLiteral("7"));
    ASSERT_TRUE(Press(dlg, 1003));  // "读取数据"

    EXPECT_TRUE(ServeUntil(
        [&] {
            return Contains(dlg.historyEdit.GetWindowText(), u"变送器参数") &&
                   Contains(dlg.historyEdit.GetWindowText(), u"Address: 7 发送读取参数命令");
        },
        5s))
        << Utf16ToUtf8(dlg.historyEdit.GetWindowText());
    EXPECT_TRUE(sim.WaitForLine("RX 07 04 00 00 00 04", 1s)) << sim.Out() << sim.Err();
    // The value's accessible name carries its caption, its text and its unit.
    EXPECT_EQ(Accessible(dlg, 1018)->text(QAccessible::Name),
              QStringLiteral("Pressure: ") +
                  QString::fromUtf16(dlg.pressureText.GetWindowText().c_str()) +
                  QStringLiteral(" Bara"));
    ASSERT_TRUE(Press(dlg, 1004));  // "停止读取"
    EXPECT_TRUE(ServeUntil([&] { return dlg.ReadingActive == 0; }, 2s));

    app.master->ownerWindow = nullptr;
    delete app.master;
    app.master = nullptr;
    dlg.DestroyWindow();
    app.m_pMainWnd = nullptr;
}

}  // namespace
