// What assistive technology is offered of the windows, through Qt's accessibility interfaces
// (those the AT-SPI bridge serves): roles, names, descriptions, the visible controls only, the
// system menu, and text set from outside reaching the dialog as the edit's change notification.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QCoreApplication>
#include <QScrollBar>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/Resources.h"
#include "platform/WindowNode.h"
#include "platform/qt/QtPlatform.h"
#include "tests/platform/QtHarness.h"
#include "tests/platform/TestDialog.h"

namespace {

QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

QAccessibleInterface* Of(QWidget* widget) {
    return widget != nullptr ? QAccessible::queryAccessibleInterface(widget) : nullptr;
}

QAccessibleInterface* Of(const CWnd& dialog, int id) {
    return Of(platform::qt::WidgetOf(dialog, id));
}

QString Name(const CWnd& dialog, int id) {
    QAccessibleInterface* a = Of(dialog, id);
    return a != nullptr ? a->text(QAccessible::Name) : QStringLiteral("<none>");
}

// The children of a window as the bridge lists them.
std::vector<QAccessibleInterface*> Children(QAccessibleInterface* parent) {
    std::vector<QAccessibleInterface*> children;
    for (int i = 0; i < parent->childCount(); ++i) {
        children.push_back(parent->child(i));
    }
    return children;
}

QAccessibleInterface* SystemMenu(QAccessibleInterface* dialog) {
    for (QAccessibleInterface* child : Children(dialog)) {
        if (child != nullptr && child->role() == QAccessible::MenuBar) {
            return child;
        }
    }
    return nullptr;
}

QStringList MenuItemNames(QAccessibleInterface* menu) {
    QStringList names;
    for (QAccessibleInterface* item : Children(menu)) {
        if (item->role() == QAccessible::MenuItem) {
            names.append(item->text(QAccessible::Name));
        }
    }
    return names;
}

// A dialog that records the edit's change notifications.
class CEditWatchDlg : public testdlg::CTestDlg {
  public:
    int changes = 0;
    std::u16string seen;
    std::function<void()> onChange;

  protected:
    void OnEditChange() {
        ++changes;
        seen = edit.GetWindowText();
        if (onChange) {
            onChange();
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CEditWatchDlg, testdlg::CTestDlg)
ON_EN_CHANGE(testdlg::kEdit, &CEditWatchDlg::OnEditChange)
END_MESSAGE_MAP()

class QtAccessibilityTest : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv("VELLICOR_ACCESSIBLE_IDS"); }
    void TearDown() override { unsetenv("VELLICOR_ACCESSIBLE_IDS"); }
    QtHarness harness;
};

TEST_F(QtAccessibilityTest, WindowsAreDialogsNamedByTheirCaption) {
    for (UINT id : {102u, 100u, 129u}) {
        SCOPED_TRACE(id);
        CDialog dlg(id);
        ASSERT_TRUE(dlg.Create());
        QAccessibleInterface* window = Of(platform::qt::WidgetOf(dlg));
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->role(), QAccessible::Dialog);
        EXPECT_EQ(window->text(QAccessible::Name), Q(platform::FindDialogTemplate(id)->caption));
        EXPECT_TRUE(window->text(QAccessible::Description).isEmpty());
    }
}

// The main window's controls as a screen reader names them.
TEST_F(QtAccessibilityTest, ControlsAreNamedFromTheirLabels) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(Name(dlg, 1000), QStringLiteral("Address:"));
    EXPECT_EQ(Of(dlg, 1000)->role(), QAccessible::EditableText);
    // A drop-down list is named by its item on Linux; its label is its "labelled by" relation,
    // as is the Address field's.
    auto* ports = static_cast<CComboBox*>(dlg.GetDlgItem(1001));
    ports->AddString(u"COM1");
    ports->SetCurSel(0);
    for (int id : {1001, 1000}) {
        SCOPED_TRACE(id);
        const auto labels = Of(dlg, id)->relations(QAccessible::Label);
        ASSERT_EQ(labels.size(), 1);
        EXPECT_EQ(labels[0].first->text(QAccessible::Name),
                  id == 1001 ? QStringLiteral("串口号：") : QStringLiteral("Address:"));
    }
    EXPECT_EQ(Name(dlg, 1007), QStringLiteral("历史数据"));
    // Without the blank that places the text in the button.
    EXPECT_EQ(Name(dlg, 1005), QStringLiteral("打开"));
    EXPECT_EQ(Name(dlg, 1006), QStringLiteral("关闭"));
    // The panel's scroll bar is named for the panel; the logo for what it is.
    auto* history = qobject_cast<QAbstractScrollArea*>(platform::qt::WidgetOf(dlg, 1007));
    ASSERT_NE(history, nullptr);
    QAccessibleInterface* bar = Of(history->verticalScrollBar());
    EXPECT_EQ(bar->role(), QAccessible::ScrollBar);
    EXPECT_EQ(bar->text(QAccessible::Name), QStringLiteral("历史数据"));
    bool logo = false;
    for (QAccessibleInterface* child : Children(Of(platform::qt::WidgetOf(dlg)))) {
        logo = logo || (child != nullptr && child->role() == QAccessible::Graphic &&
                        child->text(QAccessible::Name) == QStringLiteral("标志"));
    }
    EXPECT_TRUE(logo) << "the logo is offered, named";
    EXPECT_EQ(Name(dlg, 1009), QStringLiteral("Address:"));
    EXPECT_EQ(Name(dlg, 1029), QStringLiteral("Bara"));
    EXPECT_EQ(Name(dlg, 1021), QStringLiteral("Pressure_20C: 0.00 Bara"));
    EXPECT_EQ(Name(dlg, 1019), QStringLiteral("Temperature: 0.0 C"));
    EXPECT_EQ(Name(dlg, 1020), QStringLiteral("Density: 0.00 Kg/m3"));

    // A value's name follows its text.
    dlg.SetDlgItemText(1021, u"0.51");
    EXPECT_EQ(Name(dlg, 1021), QStringLiteral("Pressure_20C: 0.51 Bara"));

    CDialog change(129);
    ASSERT_TRUE(change.Create());
    EXPECT_EQ(Name(change, 1043), QStringLiteral("新地址(十进制):"));
    change.SetDlgItemText(1047, u"5");
    EXPECT_EQ(Name(change, 1047), QStringLiteral("旧地址(十进制): 5"));
}

TEST_F(QtAccessibilityTest, DescriptionsCarryTheIdsOnlyWhenAskedFor) {
    {
        CDialog dlg(102);
        ASSERT_TRUE(dlg.Create());
        for (const auto& child : dlg.Node()->children) {
            SCOPED_TRACE(child->id);
            EXPECT_TRUE(
                Of(static_cast<QWidget*>(child->view))->text(QAccessible::Description).isEmpty());
        }
    }
    setenv("VELLICOR_ACCESSIBLE_IDS", "1", 1);
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create());
    EXPECT_EQ(Of(platform::qt::WidgetOf(dlg))->text(QAccessible::Description),
              QStringLiteral("102"));
    for (const auto& child : dlg.Node()->children) {
        SCOPED_TRACE(child->id);
        EXPECT_EQ(Of(static_cast<QWidget*>(child->view))->text(QAccessible::Description),
                  QString::number(child->id));
    }
}

// Hidden controls are left out; a control shown or hidden later follows.
TEST_F(QtAccessibilityTest, OnlyControlsNotHiddenAreOffered) {
    CDialog dlg(102);
    ASSERT_TRUE(dlg.Create());
    QAccessibleInterface* window = Of(platform::qt::WidgetOf(dlg));
    const auto offered = [&] {
        std::vector<QWidget*> widgets;
        for (QAccessibleInterface* child : Children(window)) {
            EXPECT_NE(child, nullptr);
            if (child != nullptr && child->object() != nullptr) {
                widgets.push_back(qobject_cast<QWidget*>(child->object()));
                EXPECT_EQ(window->indexOfChild(child), static_cast<int>(widgets.size()) - 1);
                EXPECT_EQ(child->parent(), window);
            }
        }
        return widgets;
    };
    // The visible controls, in template (reading) order.
    std::vector<QWidget*> expected;
    for (const auto& child : dlg.Node()->children) {
        if (child->visible) {
            expected.push_back(static_cast<QWidget*>(child->view));
        }
    }
    std::vector<QWidget*> widgets = offered();
    EXPECT_EQ(widgets, expected);
    const std::size_t visibleInTemplate = expected.size();

    dlg.GetDlgItem(1005)->ShowWindow(SW_HIDE);
    widgets = offered();
    EXPECT_EQ(std::find(widgets.begin(), widgets.end(), platform::qt::WidgetOf(dlg, 1005)),
              widgets.end());
    EXPECT_EQ(widgets.size(), visibleInTemplate - 1);
}

// The system menu is a menu bar of the window with one item per entry; pressing an item sends
// its command, as choosing it in the popped-up menu does.
TEST_F(QtAccessibilityTest, TheSystemMenuIsOfferedAndItsItemsCanBePressed) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    QAccessibleInterface* window = Of(platform::qt::WidgetOf(dlg));
    QAccessibleInterface* menu = SystemMenu(window);
    ASSERT_NE(menu, nullptr) << "the default system menu, before anyone asked for it";
    EXPECT_EQ(menu->parent(), window);
    EXPECT_EQ(window->indexOfChild(menu), window->childCount() - 1);
    EXPECT_EQ(MenuItemNames(menu),
              (QStringList{QStringLiteral("移动(M)"), QStringLiteral("关闭(C)")}));
    EXPECT_EQ(menu->child(1)->text(QAccessible::Accelerator), QStringLiteral("Alt+F4"));

    dlg.GetSystemMenu(FALSE)->AppendMenu(MF_SEPARATOR);
    dlg.GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x0010, u"关于 Tessaly(&A)...");
    EXPECT_EQ(menu->childCount(), 4);
    EXPECT_EQ(menu->child(2)->role(), QAccessible::Separator);
    EXPECT_EQ(MenuItemNames(menu).last(), QStringLiteral("关于 Tessaly(A)..."));
    EXPECT_EQ(menu->child(3)->parent(), menu);
    EXPECT_EQ(menu->indexOfChild(menu->child(3)), 3);

    QAccessibleActionInterface* close = menu->child(1)->actionInterface();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    close->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(harness.ServeUntil([&] { return dlg.EndRequested(); }));
    EXPECT_EQ(dlg.Result(), IDCANCEL);
}

// Text set into the edit from outside (AT-SPI's EditableText, QLineEdit::setText) reaches the
// dialog as one change notification, as an edit control sends it; the program's own text does
// not come back as input.
TEST_F(QtAccessibilityTest, TextSetFromOutsideReachesTheDialogOnceAndTheProgramsOwnDoesNot) {
    CEditWatchDlg dlg;
    harness.Create(dlg);
    QAccessibleInterface* edit = Of(dlg, testdlg::kEdit);
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->editableTextInterface(), nullptr);

    edit->editableTextInterface()->replaceText(0, 0, QStringLiteral("17"));
    EXPECT_EQ(dlg.changes, 1);
    EXPECT_EQ(dlg.seen, u"17");
    EXPECT_EQ(dlg.edit.GetWindowText(), u"17");

    edit->setText(QAccessible::Value, QStringLiteral("5"));
    EXPECT_EQ(dlg.changes, 2);
    EXPECT_EQ(dlg.edit.GetWindowText(), u"5");

    // The handler writing the field itself makes no further notification.
    dlg.onChange = [&] { dlg.edit.SetWindowText(u"9"); };
    harness.Type(dlg, testdlg::kEdit, u"3");
    EXPECT_EQ(dlg.changes, 3);
    EXPECT_EQ(dlg.edit.GetWindowText(), u"9");
    EXPECT_EQ(edit->text(QAccessible::Value), QStringLiteral("9"));

    dlg.onChange = nullptr;
    dlg.edit.SetWindowText(u"42");
    EXPECT_EQ(dlg.changes, 3);
    EXPECT_EQ(edit->text(QAccessible::Value), QStringLiteral("42"));
}

}  // namespace
