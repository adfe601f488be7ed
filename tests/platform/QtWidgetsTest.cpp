// What the Qt backend shows: widgets built from the program's templates, fonts, colours, boxes,
// and the end-to-end hooks. PNGs of the three dialogs are written into the test's directory.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/WindowNode.h"
#include "platform/qt/DialogPalette.h"
#include "platform/qt/DialogWidgets.h"
#include "platform/qt/FigureLine.h"
#include "platform/qt/FlatScrollBar.h"
#include "platform/qt/GroupFrame.h"
#include "platform/qt/QtPlatform.h"
#include "tests/platform/QtHarness.h"
#include "tests/platform/TestDialog.h"
#include "tests/platform/Worker.h"

namespace {

QString Q(std::u16string_view text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// Installed as an event filter: the narrowest and the lowest rectangle a widget was asked to
// paint, to tell a partial repaint from a whole one.
struct SmallestPaint : QObject {
    int fewestRows = 1 << 20;
    int fewestColumns = 1 << 20;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const QRect rect = static_cast<QPaintEvent*>(event)->rect();
            fewestRows = std::min(fewestRows, rect.height());
            fewestColumns = std::min(fewestColumns, rect.width());
        }
        return false;
    }
};

class QtWidgetsTest : public ::testing::Test {
  protected:
    // Creates and shows the dialog; its history panel, or null when it did not come up.
    QPlainTextEdit* ShowWithHistoryPanel(testdlg::CTestDlg& dlg) {
        harness.Create(dlg);
        QWidget* top = platform::qt::WidgetOf(dlg);
        auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt::WidgetOf(dlg, testdlg::kHistory));
        if (top == nullptr || edit == nullptr) {
            return nullptr;
        }
        top->show();
        return QTest::qWaitForWindowExposed(top) ? edit : nullptr;
    }

    QtHarness harness;
};

// Every control of every template becomes a widget named by its id, with the template's text,
// geometry and start state; each dialog is written as a PNG for a look at the rendering.
TEST_F(QtWidgetsTest, TemplatesBecomeWidgetsWithTextsGeometryAndStartStates) {
    for (UINT id : {102u, 100u, 129u}) {
        SCOPED_TRACE(id);
        const platform::DialogTemplate* tmpl = platform::FindDialogTemplate(id);
        ASSERT_NE(tmpl, nullptr);
        CDialog dlg(id);
        ASSERT_TRUE(dlg.Create());
        QWidget* top = platform::qt::WidgetOf(dlg);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->windowTitle(), Q(tmpl->caption));

        // The font stands in for MS Shell Dlg at 96 dpi, and the base units are its own.
        EXPECT_EQ(top->font().family(), QStringLiteral("WenQuanYi Micro Hei"));
        EXPECT_EQ(top->font().pixelSize(), tmpl->pointSize == 9 ? 12 : 11);
        const QFontMetrics metrics(top->font());
        const platform::BaseUnits units = platform::BaseUnitsFromMetrics(
            metrics.horizontalAdvance(
                QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
            metrics.height());
        const auto size = platform::DialogUnitsToPixels({0, 0, tmpl->cx, tmpl->cy}, units);
        EXPECT_EQ(top->size(), QSize(size.width, size.height));

        const QList<QWidget*> widgets = top->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
        std::size_t index = 0;
        for (const platform::ControlTemplate& c : tmpl->controls) {
            SCOPED_TRACE(c.id);
            // Controls without an id share the name -1, so look them up through their record.
            auto* widget = static_cast<QWidget*>(dlg.Node()->children[index++]->view);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(widgets.contains(widget));
            EXPECT_EQ(widget->objectName(), QString::number(c.id));
            // Ids reach accessibility only when VELLICOR_ACCESSIBLE_IDS=1 (QtAccessibilityTest).
            EXPECT_TRUE(widget->accessibleDescription().isEmpty());
            EXPECT_EQ(widget->isEnabled(), (c.style & WS_DISABLED) == 0);
            EXPECT_EQ(widget->isVisible(), (c.style & WS_VISIBLE) != 0);
            const auto px = platform::DialogUnitsToPixels(c.rect, units);
            EXPECT_EQ(widget->pos(), QPoint(px.x, px.y));
            if (c.kind != platform::ControlKind::ComboBox && (c.style & SS_TYPEMASK) != SS_ICON) {
                EXPECT_EQ(widget->size(), QSize(px.width, px.height));
            }
            QString shown;
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                shown = label->text();
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                shown = button->text();
            } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
                shown = group->title();
            } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                shown = edit->text();
            }
            EXPECT_EQ(shown, Q(c.text));
            if (c.kind == platform::ControlKind::Picture) {
                auto* label = qobject_cast<QLabel*>(widget);
                ASSERT_NE(label, nullptr);
                EXPECT_FALSE(label->pixmap().isNull());
            }
        }
        const std::string png = "dialog_" + std::to_string(id) + ".png";
        EXPECT_TRUE(platform::qt::WriteWindowPng(dlg, png));
        EXPECT_GT(QFileInfo(QString::fromStdString(png)).size(), 1000);
    }
}

TEST_F(QtWidgetsTest, AMultiLineEditShowsTheGivenTextAndKeepsItUnitForUnit) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    const std::u16string text = u"/*---\r\n 2024/05/01 08:00:00 \r\n\r\nold";
    dlg.SetDlgItemText(testdlg::kHistory, text);
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt::WidgetOf(dlg, testdlg::kHistory));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("/*---\n 2024/05/01 08:00:00 \n\nold"));
    EXPECT_EQ(edit->document()->blockCount(), 4);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(dlg.GetDlgItemText(testdlg::kHistory), text);
}

// The panel is edited where it changed (an entry in front, its end cut or grown); what it shows
// must be what showing the whole text afresh would show, seams at line breaks included.
TEST_F(QtWidgetsTest, AMultiLineEditShowsEachNewTextAsIfSetWhole) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt::WidgetOf(dlg, testdlg::kHistory));
    ASSERT_NE(edit, nullptr);
    const std::u16string entry = u"/*---\r\n 2024/05/01 08:00:00 \r\nP20:1.00\r\n";
    std::u16string text;
    std::vector<std::u16string> texts;
    for (int i = 0; i < 40; ++i) {
        // Newest first, a CR LF after the old text, cut to a limit on every other entry.
        text = entry + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n" + text +
               u"\r\n";
        if (i % 2 == 1 && text.size() > 300) {
            text.resize(300);
        }
        texts.push_back(text);
    }
    texts.push_back(texts.back().substr(0, 299));   // the cut falls between CR and LF...
    texts.push_back(u"\n" + texts.back() + u"\n");  // ...and the seams next to a lone LF
    texts.push_back(u"\r" + texts.back());
    texts.push_back(u"replaced whole");
    texts.push_back(u"");
    texts.push_back(u"again\r\n");
    QPlainTextEdit fresh;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(i);
        dlg.SetDlgItemText(testdlg::kHistory, texts[i]);
        EXPECT_EQ(dlg.GetDlgItemText(testdlg::kHistory), texts[i]);
        QString whole = Q(texts[i]);
        whole.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        whole.replace(QChar(u'\r'), QChar(u'\n'));
        fresh.setPlainText(whole);
        ASSERT_EQ(edit->toPlainText(), fresh.toPlainText());
        EXPECT_EQ(edit->document()->blockCount(), fresh.document()->blockCount());
    }
}

// The panel on screen is moved down by each new entry and only the entry is drawn, its scroll bar
// only when it looks different; the pixels must be those of drawing the whole panel afresh, also
// once entries are cut at its end.
TEST_F(QtWidgetsTest, AHistoryPanelMovedDownByItsEntriesShowsWhatDrawingItWholeShows) {
    testdlg::CTestDlg dlg;
    QPlainTextEdit* edit = ShowWithHistoryPanel(dlg);
    ASSERT_NE(edit, nullptr);
    QWidget* top = platform::qt::WidgetOf(dlg);
    QWidget* view = edit->viewport();
    const QRect onWindow(edit->mapTo(top, QPoint(0, 0)), edit->size());
    const auto onScreen = [&] {
        QCoreApplication::processEvents();
        return top->screen()->grabWindow(top->winId()).copy(onWindow).toImage();
    };
    SmallestPaint painted;
    view->installEventFilter(&painted);

    std::u16string text;
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        // Entries of one to three lines, newest first, the panel cut to a limit on most: first
        // one short enough for the cut end to be in view.
        std::u16string entry = u" 2024/05/01 08:00:" + std::u16string(1, u'0' + i % 10) +
                               u" 上位机向SerialPort: COM1 Address: 1\r\n";
        if (i % 3 != 0) {
            entry = u"/*------\r\n" + entry + u"P20 = 5.93Bara || 变送器参数\r\n";
        }
        text = entry + text + u"\r\n";
        if (const std::size_t limit = i < 15 ? 160 : 400; i % 3 != 0 && text.size() > limit) {
            text.resize(limit);
        }
        dlg.SetDlgItemText(testdlg::kHistory, text);
        const QImage shifted = onScreen();
        view->repaint();
        edit->verticalScrollBar()->repaint();
        const QImage whole = onScreen();
        ASSERT_EQ(shifted, whole);
        ASSERT_EQ(dlg.GetDlgItemText(testdlg::kHistory), text);
    }
    // Only the new lines were drawn at some point, not always the whole panel.
    EXPECT_LT(painted.fewestRows, view->height() / 2);
    // Where a whole new text leaves the caret: a shift-click selects from the start.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(40, 20));
    EXPECT_EQ(edit->textCursor().selectionStart(), 0);
    EXPECT_GT(edit->textCursor().selectionEnd(), 0);
}

// Out of focus the caret is put back at the start only when it is next used; in focus, or
// when the panel takes the focus, it is there at once.
TEST_F(QtWidgetsTest, AHistoryPanelsCaretIsAtTheStartWhenTheOperatorComesToIt) {
    testdlg::CTestDlg dlg;
    QPlainTextEdit* edit = ShowWithHistoryPanel(dlg);
    ASSERT_NE(edit, nullptr);
    std::u16string text;
    const auto addEntry = [&](int i) {
        text = u"/*------\r\n 2024/05/01 08:00:0" + std::u16string(1, u'0' + i) +
               u" 上位机向SerialPort: COM1 Address: 1\r\n" + text + u"\r\n";
        dlg.SetDlgItemText(testdlg::kHistory, text);
        QCoreApplication::processEvents();
    };
    for (int i = 0; i < 3; ++i) {
        addEntry(i);
    }
    edit->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(edit->textCursor().position(), 0);
    addEntry(3);  // in focus
    EXPECT_EQ(edit->textCursor().position(), 0);
}

// A new entry leaves the panel as showing the whole text does, whatever the operator did with
// it: its top in view and nothing selected.
TEST_F(QtWidgetsTest, AHistoryPanelScrolledDownOrSelectedShowsItsTopAfterANewEntry) {
    struct Case {
        const char* what;
        void (*act)(QPlainTextEdit&);
    };
    const Case cases[] = {
        {"scrolled down",
         [](QPlainTextEdit& e) {
             e.verticalScrollBar()->setValue(e.verticalScrollBar()->maximum());
         }},
        {"scrolled right", [](QPlainTextEdit& e) { e.horizontalScrollBar()->setValue(40); }},
        {"a selection in view",
         [](QPlainTextEdit& e) {
             QTextCursor cursor(e.document());
             cursor.setPosition(3);
             cursor.setPosition(60, QTextCursor::KeepAnchor);
             e.setTextCursor(cursor);
         }},
    };
    std::u16string text;
    for (int i = 0; i < 30; ++i) {
        text = u"/*------\r\n 2024/05/01 08:00:0" + std::u16string(1, u'0' + i % 10) +
               u" 上位机向SerialPort: COM1 Address: 1 一行写得很长很长很长很长很长很长\r\n" + text;
    }
    const std::u16string next = u"/*------\r\n 2024/05/01 08:01:00 新的一条\r\n" + text;
    const auto panelOnScreen = [](CDialog& dlg) {
        QWidget* top = platform::qt::WidgetOf(dlg);
        QWidget* edit = platform::qt::WidgetOf(dlg, testdlg::kHistory);
        QCoreApplication::processEvents();
        return top->screen()
            ->grabWindow(top->winId())
            .copy(QRect(edit->mapTo(top, QPoint(0, 0)), edit->size()))
            .toImage();
    };
    testdlg::CTestDlg fresh;
    harness.Create(fresh);
    platform::qt::WidgetOf(fresh)->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(platform::qt::WidgetOf(fresh)));
    fresh.SetDlgItemText(testdlg::kHistory, next);
    const QImage whole = panelOnScreen(fresh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testdlg::CTestDlg dlg;
        harness.Create(dlg);
        platform::qt::WidgetOf(dlg)->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(platform::qt::WidgetOf(dlg)));
        auto* edit = qobject_cast<QPlainTextEdit*>(platform::qt::WidgetOf(dlg, testdlg::kHistory));
        dlg.SetDlgItemText(testdlg::kHistory, text);
        c.act(*edit);
        panelOnScreen(dlg);
        dlg.SetDlgItemText(testdlg::kHistory, next);

        EXPECT_EQ(panelOnScreen(dlg), whole);
        EXPECT_FALSE(edit->textCursor().hasSelection());
        EXPECT_EQ(edit->verticalScrollBar()->value(), 0);
        EXPECT_EQ(edit->horizontalScrollBar()->value(), 0);
    }
}

// The history panel's scroll bar draws its slider where the style's geometry has it, which is
// where a press grabs it, in every state the panel goes through; with nothing to scroll there
// is no slider.
TEST_F(QtWidgetsTest, TheHistoryScrollBarShowsItsSliderWhereItCanBeDragged) {
    QWidget top;
    top.resize(60, 340);
    platform::qt::FlatScrollBar bar(Qt::Vertical, &top);
    bar.setGeometry(5, 5, 17, 330);
    top.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&top));
    const auto slider = [&] {
        QStyleOptionSlider option;
        option.initFrom(&bar);
        option.orientation = bar.orientation();
        option.minimum = bar.minimum();
        option.maximum = bar.maximum();
        option.sliderPosition = bar.sliderPosition();
        option.sliderValue = bar.value();
        option.pageStep = bar.pageStep();
        option.singleStep = bar.singleStep();
        return bar.style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                           QStyle::SC_ScrollBarSlider, &bar);
    };
    const QRgb sliderColour = bar.SliderColour(false, false).rgb();
    const QRgb grooveColour = bar.GrooveColour().rgb();
    const struct {
        int maximum, value;
    } states[] = {{10, 0}, {90, 0}, {400, 0}, {400, 170}, {400, 400}, {2000, 1999}, {0, 0}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.maximum * 10000 + state.value);
        bar.setRange(0, state.maximum);
        bar.setPageStep(40);
        bar.setValue(state.value);
        QCoreApplication::processEvents();
        const QImage image = bar.grab().toImage();
        const QRect s = slider();
        if (state.maximum == 0) {
            for (int y = 0; y < image.height(); ++y) {
                ASSERT_NE(image.pixel(image.width() / 2, y), sliderColour) << y;
            }
            continue;
        }
        EXPECT_EQ(image.pixel(s.center()), sliderColour);
        // The groove beyond the slider, on its longer free side.
        const int free = s.top() - 20 > image.height() - 20 - s.bottom()
                             ? (20 + s.top()) / 2
                             : (s.bottom() + image.height() - 20) / 2;
        if (std::abs(free - s.center().y()) > s.height() / 2 + 4) {
            EXPECT_EQ(image.pixel(image.width() / 2, free), grooveColour);
        }
    }
    // Dragging the drawn slider down scrolls.
    bar.setRange(0, 400);
    bar.setValue(0);
    QCoreApplication::processEvents();
    const QPoint grip = slider().center();
    QTest::mousePress(&bar, Qt::LeftButton, {}, grip);
    QTest::mouseMove(&bar, grip + QPoint(0, 60));
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, grip + QPoint(0, 60));
    EXPECT_GT(bar.value(), 0);
}

// The clock and the values are drawn glyph by glyph; the pixels must be those of the text
// layout, and any other text is left to it.
TEST_F(QtWidgetsTest, AFigureLineLooksAsTheTextLayoutDrawsIt) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    const QFont font = platform::qt::WidgetOf(dlg, testdlg::kValue)->font();
    const QRect rect(3, 2, 190, 24);
    const auto drawn = [&](const QString& text, bool figures, bool* used = nullptr) {
        QImage image(200, 30, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 255));
        platform::qt::FigureLine line;
        const bool fast = figures && line.Draw(painter, rect, font, text);
        if (!fast) {
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        }
        if (used != nullptr) {
            *used = fast;
        }
        return image;
    };
    for (const char* text : {" 2026/12/22 22:40:57 ", " 1999/01/01 00:00:00 ", "0.00", "38.50",
                             "5.93", "23.5", "-12.3", "+7", "1"}) {
        SCOPED_TRACE(text);
        bool used = false;
        const QImage fast = drawn(QString::fromLatin1(text), true, &used);
        EXPECT_TRUE(used);
        EXPECT_EQ(fast, drawn(QString::fromLatin1(text), false));
    }
    platform::qt::FigureLine line;
    QImage image(200, 30, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (const QString& text :
         {QStringLiteral("Kg/m3"), QStringLiteral("Bara"), QStringLiteral("上位机"), QString()}) {
        EXPECT_FALSE(line.Draw(painter, rect, font, text)) << text.toStdString();
    }
    EXPECT_FALSE(line.Draw(painter, QRect(0, 0, 12, 24), font, QStringLiteral("2026/12/22")))
        << "too wide for one line";
}

// A group box is copied from an image of its own; on screen it must look as the style draws
// it over the window, whole or where only a field inside it is repainted (a caret's blink), in
// grabs, and after its title or the window's colours change.
TEST_F(QtWidgetsTest, AGroupFrameLooksAsTheStyleDrawsTheGroupBox) {
    struct Window {
        QWidget top;
        QGroupBox* box = nullptr;
        QLineEdit* field = nullptr;
        explicit Window(bool copied) {
            top.setPalette(platform::qt::LightDialogPalette());
            top.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
            top.setFixedSize(240, 160);
            box = copied ? new platform::qt::GroupFrame(QStringLiteral("实时数据"), &top)
                         : new QGroupBox(QStringLiteral("实时数据"), &top);
            box->setGeometry(10, 8, 200, 130);
            field = new QLineEdit(QStringLiteral("1"), &top);
            field->setGeometry(60, 40, 60, 22);
            field->setFocusPolicy(Qt::NoFocus);  // both windows alike, whichever is active
            top.show();
        }
        QImage OnScreen() {
            QCoreApplication::processEvents();
            return top.screen()->grabWindow(top.winId()).toImage();
        }
    };
    Window styled(false);
    Window copied(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&styled.top));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&copied.top));
    const auto same = [&](const char* step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(copied.OnScreen(), styled.OnScreen());
        EXPECT_EQ(copied.top.grab().toImage(), styled.top.grab().toImage());
    };
    same("shown");
    // A caret's rectangle in the field, then a piece of the title and of the frame alone.
    struct Piece {
        bool inField;
        QRect rect;
    };
    for (const Piece& piece : {Piece{true, QRect(2, 4, 2, 14)}, Piece{false, QRect(0, 0, 30, 12)},
                               Piece{false, QRect(195, 50, 5, 40)}}) {
        for (Window* w : {&styled, &copied}) {
            (piece.inField ? static_cast<QWidget*>(w->field) : w->box)->repaint(piece.rect);
        }
        same("a piece repainted");
    }
    for (Window* w : {&styled, &copied}) {
        w->box->setTitle(QStringLiteral("设置"));
    }
    same("another title");
    for (Window* w : {&styled, &copied}) {
        w->box->repaint(QRect(0, 0, 30, 12));
    }
    same("the other title repainted");
    QPalette dark = platform::qt::LightDialogPalette();
    dark.setColor(QPalette::Window, QColor(0x31, 0x31, 0x31));
    for (Window* w : {&styled, &copied}) {
        w->top.setPalette(dark);
    }
    same("another window colour");
    for (Window* w : {&styled, &copied}) {
        w->field->repaint(QRect(2, 4, 2, 14));
    }
    same("a caret's rectangle over the other colour");
}

// A value or the clock that changes has only the glyphs from the first that changed drawn
// again; on screen it must look as drawing the whole text does, whatever came before.
TEST_F(QtWidgetsTest, AFigureLineThatChangesLooksAsDrawnWhole) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    QWidget* top = platform::qt::WidgetOf(dlg);
    QWidget* value = platform::qt::WidgetOf(dlg, testdlg::kValue);
    top->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(top));
    const QRect onWindow(value->mapTo(top, QPoint(0, 0)), value->size());
    const auto onScreen = [&] {
        QTest::qWait(30);  // the window's update request comes a few milliseconds later
        return top->screen()->grabWindow(top->winId()).copy(onWindow).toImage();
    };
    SmallestPaint painted;
    value->installEventFilter(&painted);
    for (const char16_t* text : {u"38.50", u"38.51", u"38.61", u"-1.5", u"", u"5.93", u"Bara",
                                 u"5.94", u"11.11", u"5.94"}) {
        SCOPED_TRACE(QString::fromUtf16(text).toStdString());
        dlg.SetDlgItemText(testdlg::kValue, text);
        const QImage changed = onScreen();
        value->repaint();
        ASSERT_EQ(changed, onScreen());
    }
    EXPECT_LT(painted.fewestColumns, value->width() / 2) << "only the changed figures were drawn";
}

TEST_F(QtWidgetsTest, StaticsAreDrawnInTheColourTheirDialogChooses) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    QWidget* value = platform::qt::WidgetOf(dlg, testdlg::kValue);
    const QImage image = value->grab().toImage();
    EXPECT_EQ(value->property("vellicorTextColor").value<QColor>(), QColor(3, 82, 157));
    bool bluePixel = false;
    for (int y = 0; y < image.height() && !bluePixel; ++y) {
        for (int x = 0; x < image.width() && !bluePixel; ++x) {
            const QColor c = image.pixelColor(x, y);
            bluePixel = c.blue() > 120 && c.red() < 60 && c.green() < 110;
        }
    }
    EXPECT_TRUE(bluePixel) << "the text is drawn in RGB(3, 82, 157)";

    QWidget* hidden = platform::qt::WidgetOf(dlg, testdlg::kHiddenLabel);
    hidden->grab();
    EXPECT_NE(hidden->property("vellicorTextColor").value<QColor>(), QColor(3, 82, 157));
}

// A dark desktop theme (here Fusion with a dark palette, set before and after the window is
// built) leaves the dialogs in the light colours their blue value texts were chosen for.
TEST_F(QtWidgetsTest, DialogsKeepTheirLightColoursUnderADarkTheme) {
    QStyle* const previousStyle = QApplication::style();
    const QString previousStyleName = previousStyle->name();
    const QPalette previousPalette = QApplication::palette();
    QPalette dark(QColor(0xE0, 0xE0, 0xE0), QColor(0x31, 0x31, 0x31));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(dark);

    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    QWidget* top = platform::qt::WidgetOf(dlg);
    QApplication::setPalette(dark);  // a theme switched while the window is open
    const QImage image = top->grab().toImage();
    QApplication::setStyle(previousStyleName);
    QApplication::setPalette(previousPalette);

    EXPECT_EQ(image.pixelColor(1, image.height() - 2), QColor(0xF0, 0xF0, 0xF0));
    QWidget* value = platform::qt::WidgetOf(dlg, testdlg::kValue);
    EXPECT_EQ(value->palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(value->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    QWidget* edit = platform::qt::WidgetOf(dlg, testdlg::kEdit);
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 0));
    const QImage field = edit->grab().toImage();
    EXPECT_EQ(field.pixelColor(field.width() / 2, field.height() / 2), QColor(0xFF, 0xFF, 0xFF));
}

TEST_F(QtWidgetsTest, ABoxHasTheCaptionTextErrorIconAndOneOkButton) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QString buttonText;
    platform::qt::WhenNextBoxShows([&](QMessageBox& box) {
        buttonText = box.button(QMessageBox::Ok)->text();
        title = box.windowTitle();
        text = box.text();
        icon = box.icon();
        buttons = box.standardButtons();
        box.accept();
    });
    const std::u16string message =
        u"WARNING:  SetCommState() Failed with the following error: \nI/O error\nPort: 3\n";
    EXPECT_EQ(dlg.MessageBox(message, u"Application Error", MB_ICONERROR), IDOK);
    EXPECT_EQ(title, QStringLiteral("Application Error"));
    EXPECT_EQ(text, Q(message));
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(buttons, QMessageBox::Ok);
    EXPECT_EQ(buttonText, QStringLiteral("确定"));
    ASSERT_EQ(platform::qt::ShownBoxes().size(), 1u);
    EXPECT_EQ(platform::qt::ShownBoxes()[0].caption, u"Application Error");
}

// A port thread's box has no owner: it leaves the modally running main window usable (the
// window stays the modal one; the box sits on it, which lets it take input), and the worker
// waits until it is closed.
TEST_F(QtWidgetsTest, AWorkersBoxWithoutOwnerIsModalToNoWindow) {
    testdlg::CTestDlg dlg;
    Qt::WindowModality modality = Qt::ApplicationModal;
    QWidget* window = nullptr;
    QWidget* parent = nullptr;
    QWidget* modal = nullptr;
    bool workerReturned = false;
    platform::qt::WhenNextModalRuns([&](CDialog& running) {
        window = platform::qt::WidgetOf(running)->window();
        platform::qt::WhenNextBoxShows([&](QMessageBox& box) {
            modality = box.windowModality();
            parent = box.parentWidget();
            modal = QApplication::activeModalWidget();
            box.accept();
        });
        Worker worker([&] {
            ShowMessageBox(nullptr, u"WARNING:  WriteFile() Failed", u"Application Error",
                           MB_ICONERROR);
            workerReturned = true;
        });
        ASSERT_TRUE(WaitForQueuedCall());
        platform::ServeCrossThreadCalls();
        worker.Join();
        running.EndDialog(IDOK);
    });
    dlg.DoModal();

    EXPECT_TRUE(workerReturned);
    EXPECT_EQ(modality, Qt::NonModal);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(modal, window);
    EXPECT_EQ(parent, window);
}

// The operator closes the main window while a port thread's box is up and unanswered: the box
// goes with it and the run ends at once (the box's own loop runs inside the window's). Should
// the box stay, the operator answers it after 3 s, so the test ends either way.
TEST_F(QtWidgetsTest, ClosingTheMainWindowWithAWorkersBoxUpEndsTheRunAtOnce) {
    struct Case {
        const char* what;
        std::function<void(QtHarness&, CDialog&)> close;
    };
    const Case cases[] = {
        {"Escape", [](QtHarness& h, CDialog& d) { h.PressEscape(d); }},
        {"Enter", [](QtHarness& h, CDialog& d) { h.PressEnter(d); }},
        {"the close box", [](QtHarness&, CDialog& d) { platform::qt::WidgetOf(d)->close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testdlg::CTestDlg dlg;
        std::optional<Worker> worker;
        bool workerReturned = false;
        std::chrono::steady_clock::time_point closed;
        platform::qt::WhenNextModalRuns([&](CDialog& running) {
            platform::qt::WhenNextBoxShows([&](QMessageBox& box) {
                closed = std::chrono::steady_clock::now();
                c.close(harness, running);
                QTimer::singleShot(3000, &box, [&box] { box.done(QMessageBox::Ok); });
            });
            worker.emplace([&] {
                ShowMessageBox(nullptr, u"WARNING:  WaitCommEvent() Failed", u"Application Error",
                               MB_ICONERROR);
                workerReturned = true;
            });
        });
        dlg.DoModal();

        EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::seconds(1));
        worker->Join();
        EXPECT_TRUE(workerReturned);
    }
}

// A dialog whose close meets a port thread's box: raised as the close is handled, served by
// whichever loop runs next.
class BoxOnCloseDlg : public testdlg::CTestDlg {
  public:
    std::optional<Worker> worker;
    bool ended = false;  // once set, the box is answered at once
    std::atomic<bool> returned{false};

  protected:
    void OnCancel() override {
        if (!worker) {
            platform::qt::WhenNextBoxShows([this](QMessageBox& box) {
                // Should nothing close it, the operator answers after 3 s.
                QTimer::singleShot(ended ? 0 : 3000, &box, [&box] { box.done(QMessageBox::Ok); });
            });
            worker.emplace([this] {
                ShowMessageBox(nullptr, u"WARNING:  WaitCommEvent() Failed", u"Application Error",
                               MB_ICONERROR);
                returned = true;
            });
            EXPECT_TRUE(WaitForQueuedCall());
        }
        testdlg::CTestDlg::OnCancel();
    }
};

// A signal to end while the system menu is open, and a port thread's box that comes up as the
// window closes: the menu, the box and the window go, and the run ends; what the request closed
// does not use it up.
TEST_F(QtWidgetsTest, ASignalToEndWithTheSystemMenuOpenAndABoxComingUpEndsTheRun) {
    BoxOnCloseDlg dlg;
    std::chrono::steady_clock::time_point requested;
    platform::qt::WhenNextModalRuns([&](CDialog& running) {
        auto* widget = static_cast<platform::qt::DialogWidget*>(platform::qt::WidgetOf(running));
        QTimer::singleShot(0, widget, [&] {
            EXPECT_NE(QApplication::activePopupWidget(), nullptr) << "the menu is open";
            requested = std::chrono::steady_clock::now();
            platform::qt::RequestProgramEnd();
        });
        widget->PopUpSystemMenu(widget->mapToGlobal(QPoint(10, 10)));
    });
    dlg.DoModal();

    EXPECT_LT(std::chrono::steady_clock::now() - requested, std::chrono::seconds(1));
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    dlg.ended = true;
    ASSERT_TRUE(dlg.worker.has_value());
    EXPECT_TRUE(harness.ServeUntil([&] { return dlg.returned.load(); }));
    dlg.worker->Join();
}

// Alt+Space opens the system menu whichever control has the focus; the edit types no space, the
// button is not pressed. Space alone still types and presses.
TEST_F(QtWidgetsTest, AltSpaceOpensTheSystemMenuFromEveryControl) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    dlg.GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x0010, u"关于 Tessaly(&A)...");
    for (int id : {testdlg::kEdit, testdlg::kButton, testdlg::kCombo, testdlg::kHistory}) {
        SCOPED_TRACE(id);
        QWidget* control = platform::qt::WidgetOf(dlg, id);
        control->setFocus();
        bool looked = false;
        QStringList items;
        QTimer::singleShot(20, [&] {
            looked = true;
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions()) {
                    items << action->text();
                }
                menu->close();
            }
        });
        QTest::keyClick(control, Qt::Key_Space, Qt::AltModifier);
        ASSERT_TRUE(harness.ServeUntil([&] { return looked; }));
        EXPECT_TRUE(items.contains("关于 Tessaly(&A)...")) << items.join('|').toStdString();
    }
    EXPECT_EQ(dlg.GetDlgItemText(testdlg::kEdit), u"");
    EXPECT_TRUE(dlg.events.empty()) << dlg.events.front();

    QTest::keyClick(platform::qt::WidgetOf(dlg, testdlg::kEdit), Qt::Key_Space);
    EXPECT_EQ(dlg.GetDlgItemText(testdlg::kEdit), u" ");
    QTest::keyClick(platform::qt::WidgetOf(dlg, testdlg::kButton), Qt::Key_Space);
    EXPECT_EQ(dlg.events, std::vector<std::string>{"button"});
}

TEST_F(QtWidgetsTest, TheCloseBoxAndTheSystemMenuReachTheDialog) {
    testdlg::CTestDlg dlg;
    harness.Create(dlg);
    dlg.GetSystemMenu(FALSE)->AppendMenu(MF_STRING, 0x0010, u"关于 Tessaly(&A)...");
    platform::qt::WidgetOf(dlg)->close();
    EXPECT_TRUE(dlg.EndRequested());
    EXPECT_EQ(dlg.Result(), IDCANCEL);
    EXPECT_TRUE(dlg.IsCreated()) << "the dialog, not Qt, decides what closing does";
}

// The end-to-end run's hooks: a PNG of the main window shortly after it is shown, then the
// window closes itself.
TEST_F(QtWidgetsTest, TheEnvironmentHooksWriteAPngAndCloseTheMainWindow) {
    const std::string png = "hook_main_window.png";
    std::remove(png.c_str());
    setenv("VELLICOR_SCREENSHOT", png.c_str(), 1);
    setenv("VELLICOR_QUIT_AFTER_MS", "800", 1);
    CDialog main(102);
    const INT_PTR result = main.DoModal();
    unsetenv("VELLICOR_SCREENSHOT");
    unsetenv("VELLICOR_QUIT_AFTER_MS");
    EXPECT_EQ(result, IDCANCEL);
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 459) << "the whole window, in pixels";
    EXPECT_GT(image.width(), image.height());
}

}  // namespace
