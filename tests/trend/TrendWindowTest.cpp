// The trend window in the Qt program: opened from the main window's system menu with the record's
// rows, its drift label, gaps drawn as gaps, live rows, zoom on the time axis and its reset.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QChart>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QScatterSeries>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/ProgramContext.h"
#include "app/TrendMenu.h"
#include "app/VellicorDlg.h"
#include "monitor/MeasurementRecord.h"
#include "platform/qt/QtPlatform.h"
#include "tests/support/TempDirectory.h"
#include "trend/MeasurementCsvReader.h"
#include "trend/qt/TrendChartView.h"
#include "trend/qt/TrendSession.h"

namespace trend {
namespace {

constexpr std::int64_t kMinute = 60'000;

std::string IsoUtc(std::int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
}

std::string Density(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 38.50 - 0.01 * i);
    return text;
}

class TrendWindowTest : public ::testing::Test {
  protected:
    TrendWindowTest() : dir("vellicor-trend-window"), session(dir.Path()) {
        // 30 readings a minute apart, falling 0.01 Kg/m3 a minute, with one missing reply in
        // the middle; they end 10 minutes ago.
        start = QDateTime::currentMSecsSinceEpoch() - 40 * kMinute;
        std::ofstream csv(dir.Path() / "measurements.csv", std::ios::binary);
        csv << kMeasurementCsvHeader << "\r\n";
        for (int i = 0; i < 30; ++i) {
            const std::int64_t at = start + i * kMinute;
            csv << IsoUtc(at) << ",COM1,1,5.93,23.5,6.00," << Density(i) << ",ok\r\n";
            if (i == 14) {
                csv << IsoUtc(at + kMinute / 2) << ",COM1,1,,,,,no_response\r\n";
            }
        }
        csv << IsoUtc(start - 8LL * 24 * 60 * kMinute) << ",COM1,1,5.93,23.5,6.00,99.99,ok\r\n";
        context.emplace(vellicor::ProgramParts{.trendWindow = TrendWindowOpenerFor(session)});
    }
    ~TrendWindowTest() override {
        context.reset();
        if (session.Window() != nullptr) {
            delete session.Window();
        }
    }

    // Opens the system menu as the operator does (a right click on the window) and chooses the
    // item with this text; returns the texts of the menu's items.
    QStringList ChooseFromSystemMenu(const QString& text) {
        QWidget* widget = platform::qt::WidgetOf(dlg);
        QStringList items;
        QTimer::singleShot(50, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr) {
                return;
            }
            for (QAction* action : menu->actions()) {
                items << (action->isSeparator() ? QString("-") : action->text());
                if (action->text() == text) {
                    menu->setActiveAction(action);
                }
            }
            QTest::keyClick(menu,
                            menu->activeAction() != nullptr ? Qt::Key_Return : Qt::Key_Escape);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                                widget->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(widget, &event);
        return items;
    }

    // The record is read off the window thread; its rows come with a later event.
    static bool WaitForRecord(TrendWindow* window) {
        return QTest::qWaitFor([window] { return !window->Reading(); }, 10'000);
    }

    vellicor::test_support::TempDirectory dir;
    TrendSession session;
    std::int64_t start = 0;
    platform::qt::BackendScope backend;
    CVellicorDlg dlg;
    std::optional<vellicor::ProgramContext> context;
};

TEST_F(TrendWindowTest, OpensFromTheSystemMenuWithTheRecordAndItsDrift) {
    dlg.Create();
    platform::qt::WidgetOf(dlg)->show();
    const QStringList items = ChooseFromSystemMenu("趋势图(&T)...");
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[items.size() - 2], "关于 Tessaly(&A)...");
    EXPECT_EQ(items.back(), "趋势图(&T)...") << "below the About item";

    TrendWindow* window = session.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(WaitForRecord(window));
    EXPECT_EQ(window->windowTitle(), "趋势图 - COM1，地址 1");
    // -0.01 a minute on a mean of 38.355; the 8-day-old row is not read.
    EXPECT_EQ(window->DriftLabel()->text(), "密度漂移：-13703.56 %/年（30 个点）");
    EXPECT_EQ(window->ShownFrom(), start);
    EXPECT_EQ(window->ShownTo(), start + 29 * kMinute);

    // The missing reply splits the line; nothing is drawn at 0.
    QChart* density = window->Chart(kDensity);
    int lines = 0;
    for (QAbstractSeries* series : density->series()) {
        auto* xy = static_cast<QXYSeries*>(series);
        if (qobject_cast<QLineSeries*>(series) != nullptr && xy->count() > 0) {
            ++lines;
        }
        for (const QPointF& p : xy->points()) {
            EXPECT_GT(p.y(), 38.0) << "a gap drawn as a value";
        }
    }
    EXPECT_EQ(lines, 2);

    // Choosing it again raises the same window.
    ChooseFromSystemMenu("趋势图(&T)...");
    EXPECT_EQ(session.Window(), window);

    // As the program does it: a transaction of the reading that ends makes a row of the record,
    // which the open window follows (a missing reply: a gap, no point).
    const std::filesystem::path testDirectory = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());  // where the record goes
    AddMeasurementListener(&session);
    MeasurementRecord.read = PendingRead{true, 1, 1, 0, 0};
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    dlg.EndReadTransaction(MeasurementStatus::NoResponse);
    RemoveMeasurementListener(&session);
    std::filesystem::current_path(testDirectory);
    EXPECT_GE(window->ShownTo(), before);
    EXPECT_EQ(window->DriftLabel()->text(), "密度漂移：-13703.56 %/年（30 个点）");
}

TEST_F(TrendWindowTest, FollowsLiveRowsZoomsOnTheTimeAxisAndResets) {
    dlg.Create();
    platform::qt::WidgetOf(dlg)->show();
    dlg.SendMessage(WM_SYSCOMMAND, IDM_TRENDWINDOW, 0);
    TrendWindow* window = session.Window();
    ASSERT_NE(window, nullptr);
    // Open before the record is read, and saying so.
    EXPECT_TRUE(window->Reading());
    EXPECT_EQ(window->DriftLabel()->text(), QString::fromUtf8(kTrendReadingText));

    // A row of this session, after the record's, while the record is read: the window follows
    // it, and the record's rows come before it.
    MeasurementRow row;
    row.unixMilliseconds = start + 30 * kMinute;
    row.comNumber = 1;
    row.slaveAddress = 1;
    row.p20 = "5.93";
    row.temperature = "23.5";
    row.pressure = "6.00";
    row.density = Density(30);
    session.OnMeasurement(row);
    window->resize(900, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WaitForRecord(window));
    EXPECT_EQ(window->ShownFrom(), start);
    EXPECT_EQ(window->ShownTo(), start + 30 * kMinute);
    EXPECT_TRUE(window->DriftLabel()->text().endsWith("（31 个点）"))
        << window->DriftLabel()->text().toStdString();
    row.unixMilliseconds += kMinute;
    row.status = MeasurementStatus::NoResponse;
    row.density.clear();
    session.OnMeasurement(row);
    EXPECT_TRUE(window->DriftLabel()->text().endsWith("（31 个点）")) << "a gap is no point";

    // The wheel zooms the time axis of every plot about the pointer and stops the following.
    TrendChartView* view = window->View(kDensity);
    const QRectF plot = window->Chart(kDensity)->plotArea();
    const QPointF middle = plot.center();
    for (int notch = 0; notch < 6; ++notch) {
        QWheelEvent wheel(middle, view->mapToGlobal(middle.toPoint()), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
    }
    EXPECT_FALSE(window->Following());
    const std::int64_t span = window->ShownTo() - window->ShownFrom();
    EXPECT_LT(span, 10 * kMinute);
    EXPECT_NEAR(static_cast<double>(window->ShownFrom() + span / 2),
                static_cast<double>(start) + 15.5 * kMinute, 2.0 * kMinute);
    EXPECT_TRUE(window->DriftLabel()->text().startsWith("密度漂移：—"))
        << "less than 10 minutes shown";
    auto* p20Axis = window->Chart(kP20)->axes(Qt::Horizontal).front();
    EXPECT_EQ(static_cast<QDateTimeAxis*>(p20Axis)->min().toMSecsSinceEpoch(), window->ShownFrom());

    // A live row does not move a zoomed view.
    const std::int64_t zoomedTo = window->ShownTo();
    row.unixMilliseconds += kMinute;
    row.status = MeasurementStatus::Ok;
    row.density = Density(32);
    session.OnMeasurement(row);
    EXPECT_EQ(window->ShownTo(), zoomedTo);

    // A double click shows everything and follows again.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    EXPECT_TRUE(window->Following());
    EXPECT_EQ(window->ShownFrom(), start);
    EXPECT_EQ(window->ShownTo(), start + 32 * kMinute);
    EXPECT_TRUE(window->DriftLabel()->text().endsWith("（32 个点）"));

    // A drag over the left half of the plot shows that half.
    const QPoint from(static_cast<int>(plot.left()) + 1, static_cast<int>(middle.y()));
    const QPoint to(static_cast<int>(middle.x()), static_cast<int>(middle.y()));
    QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(view->viewport(), to);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_FALSE(window->Following());
    EXPECT_NEAR(static_cast<double>(window->ShownTo()), static_cast<double>(start + 16 * kMinute),
                1.0 * kMinute);
    EXPECT_TRUE(window->DriftLabel()->text().contains("%/年"))
        << window->DriftLabel()->text().toStdString();

    // For a look at the rendering.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, middle.toPoint());
    window->grab().save("trend_window.png");
}

// Closed while the record is read (a record of a week can take a second): the reading stops and
// the window goes at once; opened again, it reads anew.
TEST_F(TrendWindowTest, ClosedWhileReadingGoesAtOnceAndReadsAnewWhenOpened) {
    {
        std::ofstream csv(dir.Path() / "measurements.csv", std::ios::binary | std::ios::app);
        for (int i = 0; i < 200'000; ++i) {
            csv << IsoUtc(start - 60 * kMinute + i * 10) << ",COM1,1,5.93,23.5,6.00,38.60,ok\r\n";
        }
    }
    dlg.Create();
    dlg.SendMessage(WM_SYSCOMMAND, IDM_TRENDWINDOW, 0);
    TrendWindow* window = session.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Reading());
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(session.Window(), nullptr) << "deleted on closing, its reading stopped";
    QCoreApplication::processEvents();

    dlg.SendMessage(WM_SYSCOMMAND, IDM_TRENDWINDOW, 0);
    window = session.Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitForRecord(window));
    EXPECT_TRUE(window->DriftLabel()->text().endsWith("（200030 个点）"))
        << window->DriftLabel()->text().toStdString();
}

// What a screen reader is offered: a window named by its title, four named charts, the drift
// label read by its value; and the plots work from the keyboard.
TEST_F(TrendWindowTest, IsOfferedToScreenReadersAndZoomsFromTheKeyboard) {
    dlg.Create();
    dlg.SendMessage(WM_SYSCOMMAND, IDM_TRENDWINDOW, 0);
    TrendWindow* window = session.Window();
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(WaitForRecord(window));

    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->role(), QAccessible::Window);
    EXPECT_EQ(frame->text(QAccessible::Name), "趋势图 - COM1，地址 1");
    QStringList charts;
    QString drift;
    for (int i = 0; i < frame->childCount(); ++i) {
        QAccessibleInterface* child = frame->child(i);
        if (child->role() == QAccessible::Chart) {
            charts << child->text(QAccessible::Name);
        }
        if (child->object() == window->DriftLabel()) {
            drift = child->text(QAccessible::Name);
        }
    }
    EXPECT_EQ(charts, (QStringList{"密度 Kg/m3", "P20 Bara", "压力 Bara", "温度 C"}));
    EXPECT_EQ(drift, "密度漂移：-13703.56 %/年（30 个点）");

    TrendChartView* view = window->View(kDensity);
    EXPECT_EQ(view->focusPolicy(), Qt::StrongFocus);
    const std::int64_t wholeFrom = window->ShownFrom();
    const std::int64_t wholeTo = window->ShownTo();
    const double middle = (wholeFrom + wholeTo) / 2.0;
    const double whole = static_cast<double>(wholeTo - wholeFrom);
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_FALSE(window->Following());
    EXPECT_NEAR(static_cast<double>(window->ShownTo() - window->ShownFrom()), whole * 0.8, 2);
    EXPECT_NEAR((window->ShownFrom() + window->ShownTo()) / 2.0, middle, 2);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_NEAR((window->ShownFrom() + window->ShownTo()) / 2.0, middle - whole * 0.8 * 0.2, 2);
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_NEAR(static_cast<double>(window->ShownTo() - window->ShownFrom()), whole, 2);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_LT(window->ShownTo() - window->ShownFrom(), wholeTo - wholeFrom);
    // All four plots show the span chosen on one.
    auto* p20Axis = static_cast<QDateTimeAxis*>(window->Chart(kP20)->axes(Qt::Horizontal).front());
    EXPECT_EQ(p20Axis->max().toMSecsSinceEpoch(), window->ShownTo());
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_TRUE(window->Following());
    EXPECT_EQ(window->ShownFrom(), wholeFrom);
    EXPECT_EQ(window->ShownTo(), wholeTo);
}

}  // namespace
}  // namespace trend
