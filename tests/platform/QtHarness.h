/*
 * Looks up the Qt widget behind a dialog control by its id and feeds it synthetic mouse and key
 * events. The input methods return false when the widget is missing or cannot take the input, so a
 * test can check a refusal as well as a success. Effects that arrive later need ServeUntil to run
 * the event loop. Actions for a modal dialog or a box have to be registered before the call that
 * opens it, because that call blocks.
 */
#pragma once
// Drives Qt widgets as the operator would, for the tests on the offscreen platform.

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <functional>

#include "platform/Dialog.h"
#include "platform/qt/QtPlatform.h"

class QtHarness {
  public:
    void Create(CDialog& dlg) { dlg.Create(); }

    bool Click(CDialog& dlg, int id) {
        auto* button = qobject_cast<QPushButton*>(platform::qt::WidgetOf(dlg, id));
        if (button == nullptr || !button->isEnabled() || !button->isVisible()) {
            return false;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    bool Type(CDialog& dlg, int id, const std::u16string& text) {
        auto* edit = qobject_cast<QLineEdit*>(platform::qt::WidgetOf(dlg, id));
        if (edit == nullptr || !edit->isEnabled() || !edit->isVisible() || edit->isReadOnly()) {
            return false;
        }
        // The typed keys replace the selection: a field holding "5" ends as "17", not "517".
        edit->selectAll();
        QTest::keyClicks(edit,
                         QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
        return true;
    }

    // Chooses an item from the drop-down list, as a click in the opened list does.
    bool Select(CDialog& dlg, int id, int index) {
        auto* combo = qobject_cast<QComboBox*>(platform::qt::WidgetOf(dlg, id));
        if (combo == nullptr || !combo->isEnabled() || index < 0 || index >= combo->count()) {
            return false;
        }
        combo->setCurrentIndex(index);
        // Qt emits activated only for a user's choice, not for setCurrentIndex, so it is sent by
        // hand.
        emit combo->activated(index);
        return true;
    }

    bool PressEnter(CDialog& dlg) { return Key(dlg, Qt::Key_Return); }
    bool PressEscape(CDialog& dlg) { return Key(dlg, Qt::Key_Escape); }

    // Runs the Qt loop until done() holds; gives up after 10 s of real time.
    bool ServeUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        QTimer wake;
        // WaitForMoreEvents can block while nothing happens; a tick every 10 ms brings control
        // back to check done() and the deadline.
        wake.start(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    // The id is ignored: act runs for whichever modal dialog comes next.
    void InNextModalDialog(UINT, std::function<void(CDialog&)> act) {
        platform::qt::WhenNextModalRuns(std::move(act));
    }

    void InNextBox(std::function<void()> act) {
        platform::qt::WhenNextBoxShows([act = std::move(act)](QMessageBox& box) {
            // Runs while the box is still open, so act can inspect it before accept() closes it.
            act();
            box.accept();
        });
    }

  private:
    bool Key(CDialog& dlg, Qt::Key key) {
        QWidget* widget = platform::qt::WidgetOf(dlg);
        if (widget == nullptr) {
            return false;
        }
        QTest::keyClick(widget, key);
        return true;
    }

    platform::qt::BackendScope scope;
};
