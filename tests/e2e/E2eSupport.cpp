/*
 * Runs the application's window inside a test process, with a private device folder and working
 * directory. A LiveWorkspace comes first, because it sets the device folder that later port
 * lookups use; WireAsAtStartUp then joins app, master and window and builds the tables. Tests act
 * through Click and Type, let the Qt event loop run in ServeUntil until a condition holds, and
 * examine UTF-16 files with the text helpers.
 */
#include "tests/e2e/E2eSupport.h"

#include <stdlib.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <fstream>
#include <iterator>

#include "app/VellicorApp.h"
#include "app/VellicorDlg.h"
#include "platform/qt/QtPlatform.h"
#include "protocol/ModbusMaster.h"

namespace vellicor::e2e {

LiveWorkspace::LiveWorkspace(const std::string& prefix)
    : root_(prefix),
      devices_(root_.Path() / "dosdevices"),
      work_(root_.Path() / "work"),
      previousDirectory_(std::filesystem::current_path()) {
    // Both folders must exist before the working directory moves, and the old directory was
    // already saved in the initialiser list.
    std::filesystem::create_directories(devices_);
    std::filesystem::create_directories(work_);
    std::filesystem::current_path(work_);
    setenv("VELLICOR_DOSDEVICES", devices_.c_str(), 1);
}

void WireAsAtStartUp(CVellicorApp& app, CVellicorDlg& window) {
    app.master = new CModbusMaster();
    app.m_pMainWnd = &window;
    app.master->ownerWindow = &window;
    // Comes last, since port records are added only when app.master is set.
    app.BuildStationTables();
}

LiveWorkspace::~LiveWorkspace() {
    unsetenv("VELLICOR_DOSDEVICES");
    std::error_code ignored;
    // Leaves the work folder before the members, root_ among them, are destroyed. The error code
    // keeps a failure from throwing out of the destructor.
    std::filesystem::current_path(previousDirectory_, ignored);
}

bool ServeUntil(const std::function<bool()>& done, std::chrono::milliseconds within) {
    const auto deadline = Clock::now() + within;
    // Wakes the loop now and then, so done() is looked at even when no event comes.
    QTimer wake;
    // WaitForMoreEvents blocks until something happens, so without these ticks a quiet loop would
    // not reach the deadline test either.
    wake.start(10);
    while (!done()) {
        if (Clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool Click(const CWnd& window, int id) {
    auto* button = qobject_cast<QAbstractButton*>(platform::qt::WidgetOf(window, id));
    if (button == nullptr || !button->isEnabled() || !button->isVisible()) {
        return false;
    }
    button->click();
    return true;
}

bool Type(const CWnd& window, int id, const std::u16string& text) {
    auto* edit = qobject_cast<QLineEdit*>(platform::qt::WidgetOf(window, id));
    if (edit == nullptr || !edit->isEnabled() || !edit->isVisible()) {
        return false;
    }
    // With the old text selected, the first key replaces it. An empty text sends no key and leaves
    // the field unchanged.
    edit->selectAll();
    for (char16_t unit : text) {
        const QString key(QChar(static_cast<char16_t>(unit)));
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key);
        QApplication::sendEvent(edit, &press);
    }
    return true;
}

std::u16string ReadUtf16Le(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::u16string text;
    // Bytes 34 12 give 0x1234. An odd last byte is dropped, and a byte order mark stays as the
    // first unit.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return text;
}

bool Contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

int Count(const std::u16string& text, const std::u16string& piece) {
    int count = 0;
    // Matches do not overlap: aa is counted once in aaa. The piece must not be empty, or the
    // search would not advance.
    for (std::size_t at = text.find(piece); at != std::u16string::npos;
         at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

}  // namespace vellicor::e2e
