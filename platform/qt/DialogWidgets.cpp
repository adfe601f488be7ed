#include "platform/qt/DialogWidgets.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/Dialog.h"
#include "platform/TextSplice.h"
#include "platform/qt/Accessibility.h"
#include "platform/qt/DialogPalette.h"
#include "platform/qt/FlatScrollBar.h"
#include "platform/qt/GroupFrame.h"
#include "platform/qt/QtResources.h"

namespace platform::qt {
namespace {

// The object of a control's record, for the lParam of its notifications.
LPARAM ControlParam(const WindowNode& node) {
    return reinterpret_cast<LPARAM>(node.object);
}

void Notify(WindowNode* node, WORD code) {
    if (node == nullptr || node->parent == nullptr || node->parent->object == nullptr) {
        return;
    }
    node->parent->object->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(node->id), code),
                                      ControlParam(*node));
}

QString DisplayText(const std::u16string& text) {
    // Qt keeps its own paragraph breaks: CR LF and lone CR or LF each become one line break.
    QString shown;
    shown.reserve(static_cast<qsizetype>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            shown.append(QChar(u'\n'));
            if (i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
        } else {
            shown.append(QChar(text[i]));
        }
    }
    return shown;
}

// The length of DisplayText(text).
int DisplayLength(std::u16string_view text) {
    int length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            ++i;
        }
        ++length;
    }
    return length;
}

Qt::Alignment StaticAlignment(DWORD style) {
    switch (style & SS_TYPEMASK) {
        case SS_RIGHT:
            return Qt::AlignRight | Qt::AlignTop;
        case SS_CENTER:
            return Qt::AlignHCenter | Qt::AlignTop;
        default:
            return Qt::AlignLeft | Qt::AlignTop;
    }
}

void SetIdNames(QWidget* widget, int id) {
    const QString name = QString::number(id);
    widget->setObjectName(name);
    if (AccessibleIdsWanted()) {
        widget->setAccessibleDescription(name);
    }
}

QWidget* BuildControl(WindowNode& node, QWidget* top, const BaseUnits& units) {
    const ControlTemplate& c = *node.control;
    QRect geometry;
    {
        const PixelRect px = DialogUnitsToPixels(c.rect, units);
        geometry = QRect(px.x, px.y, px.width, px.height);
    }
    QWidget* widget = nullptr;
    WindowNode* n = &node;
    switch (node.kind) {
        case ControlKind::GroupBox: {
            auto* box = new GroupFrame(ToQString(node.text), top);
            // A group box only frames its neighbours: it must not take their mouse clicks.
            box->setAttribute(Qt::WA_TransparentForMouseEvents);
            box->setFocusPolicy(Qt::NoFocus);
            widget = box;
            break;
        }
        case ControlKind::Static: {
            auto* label = new StaticLabel(node, top);
            label->setAlignment(StaticAlignment(node.style));
            widget = label;
            break;
        }
        case ControlKind::Picture: {
            auto* label = new QLabel(top);
            if ((node.style & SS_TYPEMASK) == SS_ICON) {
                // An icon static takes the system icon size at its position.
                label->setPixmap(QPixmap::fromImage(ToQImage(RenderIconResource(c.imageId, 32))));
                geometry.setSize(QSize(32, 32));
            } else {
                label->setPixmap(QPixmap::fromImage(ToQImage(RenderBitmapResource(c.imageId))));
                label->setScaledContents(true);
            }
            widget = label;
            break;
        }
        case ControlKind::Edit: {
            if ((node.style & ES_MULTILINE) != 0) {
                auto* edit = new MultiLineEdit(node, top);
                edit->ShowText(node.text);
                widget = edit;
            } else {
                auto* edit = new QLineEdit(ToQString(node.text), top);
                edit->setReadOnly((node.style & ES_READONLY) != 0);
                edit->setFrame((node.style & WS_BORDER) != 0 ||
                               (c.exStyle & WS_EX_CLIENTEDGE) != 0);
                // Any change but the program's own (shown with signals blocked) is input, also
                // text that assistive technology sets, as an edit control notifies it.
                QObject::connect(edit, &QLineEdit::textChanged, edit, [n, edit](const QString& t) {
                    if (edit->property("vellicorDetached").toBool()) {
                        return;
                    }
                    n->text = FromQString(t);
                    Notify(n, EN_CHANGE);
                });
                widget = edit;
            }
            break;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(ToQString(node.text), top);
            button->setAutoDefault(false);
            button->setDefault((node.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
            QObject::connect(button, &QPushButton::clicked, button, [n, button] {
                if (!button->property("vellicorDetached").toBool() && n->enabled) {
                    Notify(n, BN_CLICKED);
                }
            });
            widget = button;
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(top);
            combo->setEditable(false);
            QObject::connect(combo, &QComboBox::activated, combo, [n, combo](int index) {
                if (combo->property("vellicorDetached").toBool()) {
                    return;
                }
                n->curSel = index;
                Notify(n, CBN_SELCHANGE);
            });
            widget = combo;
            // The template's height includes the drop-down list; the closed box is one line.
            geometry.setHeight(combo->sizeHint().height());
            break;
        }
    }
    widget->setFocusPolicy((node.style & WS_TABSTOP) != 0 ? Qt::StrongFocus
                           : node.kind == ControlKind::GroupBox ||
                                   node.kind == ControlKind::Static ||
                                   node.kind == ControlKind::Picture
                               ? Qt::NoFocus
                               : Qt::ClickFocus);
    widget->setGeometry(geometry);
    if (node.kind == ControlKind::Static) {
        // A control keeps the place and size its template gives it. Said so, a label whose text
        // changes (the clock, every second) does not ask the dialog to lay itself out again.
        widget->setFixedSize(geometry.size());
    }
    SetIdNames(widget, node.id);
    widget->setEnabled(node.enabled);
    widget->setVisible(node.visible);
    return widget;
}

void Repopulate(QComboBox* combo, const WindowNode& node) {
    const QSignalBlocker block(combo);
    combo->clear();
    for (const auto& item : node.items) {
        combo->addItem(ToQString(item));
    }
    combo->setCurrentIndex(node.curSel);
}

}  // namespace

// --- DialogWidget ---

DialogWidget::DialogWidget(WindowNode& dialog, QWidget* parent)
    : QWidget(parent, (dialog.dialogTemplate->exStyle & WS_EX_APPWINDOW) != 0 || parent == nullptr
                          ? Qt::Window
                          : Qt::Dialog),
      node_(&dialog) {
    setWindowFlags(
        windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
        ((dialog.style & WS_SYSMENU) != 0 ? Qt::WindowSystemMenuHint : Qt::WindowType(0)));
    setWindowFlag(Qt::WindowMinimizeButtonHint, (dialog.style & WS_MINIMIZEBOX) != 0 &&
                                                    (dialog.style & WS_CAPTION) != 0 &&
                                                    (dialog.style & DS_MODALFRAME) == 0);
    setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    SetIdNames(this, dialog.id);
}

void DialogWidget::SendCommand(int id) {
    if (node_ != nullptr && node_->object != nullptr) {
        node_->object->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    }
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    if (node_ == nullptr) {
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        SendCommand(IDCANCEL);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // A focused push button takes Enter; otherwise the default button, or IDOK.
        if (auto* focused = qobject_cast<QPushButton*>(focusWidget());
            focused != nullptr && focused->isEnabled()) {
            focused->click();
            return;
        }
        for (const auto& child : node_->children) {
            if (child->kind == ControlKind::PushButton &&
                (child->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
                if (child->enabled && child->visible) {
                    SendCommand(child->id);
                }
                return;
            }
        }
        SendCommand(IDOK);
        return;
    }
    if (IsSystemMenuKey(*event)) {
        PopUpSystemMenu(mapToGlobal(QPoint(0, 0)));
        return;
    }
    QWidget::keyPressEvent(event);
}

bool DialogWidget::IsSystemMenuKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Space && (event.modifiers() & Qt::AltModifier) != 0;
}

bool DialogWidget::eventFilter(QObject* watched, QEvent* event) {
    // As on Windows, Alt+Space opens the system menu whichever control has the focus: the
    // address field types no space, a button is not pressed. The shortcut check comes first
    // and is accepted here, so a control does not take the key as its own shortcut either.
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) &&
        IsSystemMenuKey(*static_cast<QKeyEvent*>(event))) {
        if (type == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        PopUpSystemMenu(mapToGlobal(QPoint(0, 0)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The close box is the system menu's Close command; the dialog decides what happens.
    event->ignore();
    if (node_ != nullptr && node_->object != nullptr) {
        node_->object->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    }
}

void DialogWidget::contextMenuEvent(QContextMenuEvent* event) {
    // Qt cannot reach the window manager's menu, so the system menu opens on the dialog.
    PopUpSystemMenu(event->globalPos());
}

void DialogWidget::PopUpSystemMenu(const QPoint& globalPos) {
    const CMenu* systemMenu = node_ != nullptr ? SystemMenuOf(*node_) : nullptr;
    if (systemMenu == nullptr) {
        return;
    }
    QMenu menu(this);
    for (const MenuItem& item : systemMenu->Items()) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            menu.addSeparator();
        } else {
            QAction* action = menu.addAction(ToQString(item.text));
            action->setData(QVariant::fromValue<qulonglong>(item.id));
        }
    }
    QAction* chosen = menu.exec(globalPos);
    if (chosen != nullptr && node_ != nullptr && node_->object != nullptr) {
        node_->object->SendMessage(WM_SYSCOMMAND, static_cast<WPARAM>(chosen->data().toULongLong()),
                                   0);
    }
}

void DialogWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (node_ != nullptr && node_->object != nullptr) {
        node_->object->SendMessage(WM_PAINT, 0, 0);
    }
}

// --- StaticLabel ---

StaticLabel::StaticLabel(WindowNode& node, QWidget* parent)
    : QLabel(ToQString(node.text), parent), node_(&node) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void StaticLabel::ShowText(const QString& shown) {
    if (shown == text()) {
        return;
    }
    const std::optional<QRect> changed =
        DrawnAsFigures() && isVisible() && updatesEnabled() && TextColour() == shownColour_
            ? figures_.ChangedArea(contentsRect(), font(), text(), shown)
            : std::nullopt;
    if (!changed) {
        setText(shown);
        return;
    }
    // QLabel has its whole rectangle drawn for a new text; of a line of figures, only the
    // glyphs from the first that changed need it (the clock's seconds, mostly), as long as the
    // dialog keeps the colour it was drawn in.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    setText(shown);
    setAttribute(Qt::WA_UpdatesDisabled, false);
    update(*changed);
}

QColor StaticLabel::TextColour() const {
    QColor colour =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    if (node_ != nullptr && node_->parent != nullptr && node_->parent->object != nullptr &&
        isEnabled()) {
        CDC dc;
        node_->parent->object->SendMessage(WM_CTLCOLOR, reinterpret_cast<WPARAM>(&dc),
                                           ControlParam(*node_));
        if (dc.TextColorChosen()) {
            const COLORREF c = dc.GetTextColor();
            colour = QColor(GetRValue(c), GetGValue(c), GetBValue(c));
        }
    }
    return colour;
}

void StaticLabel::paintEvent(QPaintEvent* event) {
    const QColor colour = TextColour();
    if (colour != shownColour_) {
        shownColour_ = colour;
        setProperty("vellicorTextColor", colour);
    }
    QPainter painter(this);
    painter.setPen(colour);
    if (!DrawnAsFigures() ||
        !figures_.Draw(painter, contentsRect(), font(), text(), event->rect())) {
        painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, text());
    }
}

// --- MultiLineEdit ---

MultiLineEdit::MultiLineEdit(WindowNode& node, QWidget* parent)
    : QPlainTextEdit(parent), node_(&node) {
    setVerticalScrollBar(new FlatScrollBar(Qt::Vertical, this));
    setReadOnly((node.style & ES_READONLY) != 0);
    setLineWrapMode((node.style & ES_AUTOHSCROLL) != 0 ? QPlainTextEdit::NoWrap
                                                       : QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy((node.style & WS_VSCROLL) != 0 ? Qt::ScrollBarAlwaysOn
                                                              : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy((node.style & WS_HSCROLL) != 0 ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
    setFrameShape((node.style & WS_BORDER) != 0 ? QFrame::StyledPanel : QFrame::NoFrame);
    // Opaque, so that a change of the text or the scroll bar does not repaint the group box
    // beneath as well (the frame is drawn over the same window colour that would show).
    setAutoFillBackground(true);
    // The program only ever sets this text; an undo history would grow with every entry.
    document()->setUndoRedoEnabled(false);
    QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The operator typed into an editable multi-line edit: the record takes Qt's text.
        if (showing_ || node_ == nullptr || isReadOnly()) {
            return;
        }
        node_->text.clear();
        const QString shown = toPlainText();
        for (QChar ch : shown) {
            if (ch == QChar(u'\n')) {
                node_->text += u"\r\n";
            } else {
                node_->text.push_back(ch.unicode());
            }
        }
        shown_ = node_->text;
        Notify(node_, EN_CHANGE);
    });
}

std::optional<qreal> MultiLineEdit::FirstLineTop(const QTextBlock& block) const {
    if (!block.isValid()) {
        return std::nullopt;
    }
    // Lays the block out when it is not yet.
    const qreal blockTop = blockBoundingGeometry(block).translated(contentOffset()).top();
    const QTextLayout* layout = block.layout();
    if (layout == nullptr || layout->lineCount() == 0) {
        return std::nullopt;
    }
    return blockTop + layout->position().y() + layout->lineAt(0).y();
}

qreal MultiLineEdit::TextBottom() const {
    const QTextBlock last = document()->lastBlock();
    return blockBoundingGeometry(last).translated(contentOffset()).bottom();
}

qreal MultiLineEdit::BlockTop(int displayPosition) const {
    const QTextBlock block = document()->findBlock(displayPosition);
    return block.isValid() ? blockBoundingGeometry(block).translated(contentOffset()).top()
                           : contentOffset().y();
}

bool MultiLineEdit::CanShiftPixels(const FrontSplice& splice, std::u16string_view after) const {
    // The old lines move down whole only when the panel shows its top, the new front ends in a
    // line break (no old line is joined to it) and nothing selected is drawn across the seam.
    const QChar last = splice.front > 0 ? QChar(after[splice.front - 1]) : QChar();
    return isVisible() && splice.front > 0 && (last == u'\n' || last == u'\r') &&
           verticalScrollBar()->value() == 0 && horizontalScrollBar()->value() == 0 &&
           !textCursor().hasSelection();
}

void MultiLineEdit::PutCaretAtStart() {
    // Setting the caret has Qt shape the lines at its old and new places and draw the old one
    // again, a good part of what a new entry costs besides its own lines. Out of focus it is
    // not drawn, so it is put in place only when it is next used: before the panel takes the
    // focus, a click or a menu, and at once while an assistive technology follows it.
    caretOwed_ = textCursor().position() != 0;
    if (hasFocus() || QAccessible::isActive()) {
        SettleCaret();
    }
}

void MultiLineEdit::SettleCaret() {
    if (caretOwed_) {
        caretOwed_ = false;
        setTextCursor(QTextCursor(document()));
    }
}

bool MultiLineEdit::viewportEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            SettleCaret();
            break;
        default:
            break;
    }
    return QPlainTextEdit::viewportEvent(event);
}

void MultiLineEdit::focusInEvent(QFocusEvent* event) {
    SettleCaret();
    QPlainTextEdit::focusInEvent(event);
}

void MultiLineEdit::ShowTopUnselected() {
    // As a whole new text leaves it: the top in view and nothing selected.
    caretOwed_ = false;
    if (textCursor().hasSelection() || textCursor().position() != 0) {
        setTextCursor(QTextCursor(document()));
    }
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
}

void MultiLineEdit::ShowText(const std::u16string& text) {
    if (text == shown_ && !shown_.empty()) {
        return;
    }
    showing_ = true;
    // A history panel grows by an entry in front and loses its end: only those pieces change,
    // so the document is edited there instead of being laid out again whole. Each piece is an
    // edit block of its own: one block for all would report a change from the front to the end,
    // and the layout would lay out every line between them again.
    if (const auto splice = FindFrontSplice(shown_, text)) {
        const std::u16string_view after(text);
        // The lines on screen are moved down by the height of the entry instead of being drawn
        // again: the layout's own requests to redraw everything are held back meanwhile.
        const bool shift = CanShiftPixels(*splice, after);
        const std::optional<qreal> oldTop =
            shift ? FirstLineTop(document()->firstBlock()) : std::nullopt;
        const qreal oldBottom = oldTop.has_value() ? TextBottom() : 0;
        QAbstractTextDocumentLayout* layout = document()->documentLayout();
        const bool held = oldTop.has_value() && !layout->signalsBlocked();
        if (held) {
            layout->blockSignals(true);
        }
        // Within an edit block a cursor does not work out where its line puts it on screen,
        // which would lay the line out and shape it for nothing.
        QTextCursor cursor(document());
        const auto edit = [&cursor](const auto& change) {
            cursor.beginEditBlock();
            change();
            cursor.endEditBlock();
        };
        if (splice->kept < shown_.size()) {
            edit([&] {
                cursor.setPosition(
                    DisplayLength(std::u16string_view(shown_).substr(0, splice->kept)));
                cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
                cursor.removeSelectedText();
            });
        }
        if (const std::size_t tail = splice->front + splice->kept; tail < after.size()) {
            edit([&] {
                cursor.movePosition(QTextCursor::End);
                cursor.insertText(DisplayText(std::u16string(after.substr(tail))));
            });
        }
        if (splice->front > 0) {
            edit([&] {
                cursor.setPosition(0);
                cursor.insertText(DisplayText(std::u16string(after.substr(0, splice->front))));
            });
            KeepShapedGlyphs(DisplayLength(after.substr(0, splice->front)));
        }
        if (held) {
            layout->blockSignals(false);
            layout->documentSizeChanged(layout->documentSize());  // the scroll bar's range
            ShiftPixels(*oldTop, oldBottom, *splice, after);
            // The entry went in before the caret, which moved behind it; a whole new text
            // leaves it at the start.
            PutCaretAtStart();
        } else {
            ShowTopUnselected();
        }
    } else {
        caretOwed_ = false;
        setPlainText(DisplayText(text));
    }
    shown_ = text;
    showing_ = false;
}

void MultiLineEdit::paintEvent(QPaintEvent* event) {
    const QRect newRows = std::exchange(newRows_, QRect());
    if (newRows.isNull() || !newRows.contains(event->rect()) || hasFocus() || !isEnabled() ||
        textCursor().hasSelection() || !extraSelections().isEmpty() || document()->isEmpty()) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    // Only the rows of the entry just put in front are to be drawn, with no caret or selection
    // among them. QPlainTextEdit's own paint would go on laying out every block down to the
    // view's lower edge, the old first line among them, made a block anew by the insertion and
    // only moved on screen; these stop below the exposed rows.
    const QRect exposed = event->rect();
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    QPointF offset = contentOffset();
    for (QTextBlock block = firstVisibleBlock(); block.isValid() && offset.y() <= exposed.bottom();
         block = block.next()) {
        const QRectF bounds = blockBoundingRect(block).translated(offset);
        if (block.isVisible() && bounds.bottom() >= exposed.top()) {
            block.layout()->draw(&painter, offset, {}, exposed);
        }
        offset.ry() += bounds.height();
    }
}

void MultiLineEdit::KeepShapedGlyphs(int frontEnd) {
    // A block's layout shapes its text and then drops the glyphs, and drawing it shapes each line
    // again; the new entry is drawn right after it is laid out, so its blocks keep them. What that
    // holds stays below a few hundred kilobytes, the panel being cut to its limit.
    for (QTextBlock block = document()->firstBlock();
         block.isValid() && block.position() < frontEnd; block = block.next()) {
        block.layout()->setCacheEnabled(true);
    }
}

void MultiLineEdit::ShiftPixels(qreal oldTop, qreal oldBottom, const FrontSplice& splice,
                                std::u16string_view after) {
    QWidget* view = viewport();
    const int frontEnd = DisplayLength(after.substr(0, splice.front));
    // The old lines moved down by the height of the blocks put in front of them, the first
    // block keeping its place at the top. Those blocks are laid out here to be drawn anyway; the
    // old first line, which the insertion made a block anew, is not (it is not drawn).
    const QTextBlock oldFirst = document()->findBlock(frontEnd);
    qreal shift = 0;
    for (QTextBlock block = document()->firstBlock(); oldFirst.isValid() && block != oldFirst;
         block = block.next()) {
        shift += blockBoundingGeometry(block).height();
    }
    // Pixels move by whole rows only; anything else is drawn afresh.
    if (!oldFirst.isValid() || shift <= 0 || shift != std::floor(shift) ||
        oldTop != std::floor(oldTop)) {
        view->update();
        return;
    }
    const int top = static_cast<int>(oldTop);
    const int dy = static_cast<int>(shift);
    const QRect moving(0, top, view->width(), view->height() - top);
    if (dy >= moving.height()) {
        view->update(moving);
    } else {
        // Exposes [top, top + dy), where the new entry is drawn.
        view->scroll(0, dy, moving);
        newRows_ = QRect(0, 0, view->width(), top + dy);
    }
    // A panel that only grew by line breaks at its end gained empty lines there: background,
    // as the pixels moved down show.
    const std::u16string_view tail = after.substr(splice.front + splice.kept);
    if (splice.kept == shown_.size() &&
        tail.find_first_not_of(std::u16string_view(u"\r\n")) == std::u16string_view::npos) {
        return;
    }
    // Otherwise its end changed too: from its first changed line down to the lower end of the
    // new text or of the old one moved down, drawn afresh; below both there is only background.
    const int tailTop = static_cast<int>(
        std::floor(BlockTop(DisplayLength(after.substr(0, splice.front + splice.kept)))));
    const int tailBottom = std::min(
        view->height(), static_cast<int>(std::ceil(std::max(TextBottom(), oldBottom + dy))));
    if (tailTop < tailBottom) {
        view->update(QRect(0, tailTop, view->width(), tailBottom - tailTop));
    }
}

// --- building and updating ---

QWidget* BuildDialogWidgets(WindowNode& dialog, QWidget* parent) {
    // Before the first widget: the bridge asks for a widget's interface as soon as it exists.
    InstallAccessibility();
    const QFont font = DialogFont(*dialog.dialogTemplate);
    dialog.baseUnits = MeasureBaseUnits(font);
    auto* top = new DialogWidget(dialog, parent);
    top->setFont(font);
    top->setPalette(LightDialogPalette());
    top->setWindowTitle(ToQString(dialog.text));
    const PixelRect size = DialogUnitsToPixels(
        {0, 0, dialog.dialogTemplate->cx, dialog.dialogTemplate->cy}, dialog.baseUnits);
    top->setFixedSize(size.width, size.height);
    dialog.view = top;
    for (auto& child : dialog.children) {
        QWidget* widget = BuildControl(*child, top, dialog.baseUnits);
        // Alt+Space is the window's before the focused control's.
        widget->installEventFilter(top);
        child->view = widget;
    }
    NameControlsFromLabels(dialog);
    // Group boxes sit beneath the controls they frame.
    for (auto& child : dialog.children) {
        if (child->kind == ControlKind::GroupBox) {
            static_cast<QWidget*>(child->view)->lower();
        }
    }
    return top;
}

void ShowNodeChange(WindowNode& node, NodeChange what) {
    auto* widget = static_cast<QWidget*>(node.view);
    if (widget == nullptr) {
        return;
    }
    if (node.isDialog) {
        switch (what) {
            case NodeChange::Text:
                widget->setWindowTitle(ToQString(node.text));
                break;
            case NodeChange::Visible:
                widget->setVisible(node.visible);
                break;
            case NodeChange::Icon:
                if (HICON icon = node.bigIcon != nullptr ? node.bigIcon : node.smallIcon) {
                    widget->setWindowIcon(IconOf(icon->resourceId));
                }
                break;
            case NodeChange::Repaint:
                widget->update();
                break;
            default:
                // A disabled owner would grey out every control in Qt; the modal loop keeps
                // the operator away from it instead.
                break;
        }
        return;
    }
    if (node.kind == ControlKind::Static && node.parent != nullptr &&
        (what == NodeChange::Text || what == NodeChange::Visible)) {
        // A label's or a value's text is part of its neighbours' accessible names.
        NameControlsBeside(*node.parent, node);
    }
    switch (what) {
        case NodeChange::Enabled:
            widget->setEnabled(node.enabled);
            return;
        case NodeChange::Visible:
            widget->setVisible(node.visible);
            return;
        case NodeChange::Repaint:
            widget->update();
            return;
        default:
            break;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget);
        edit != nullptr && what == NodeChange::Text) {
        const QString text = ToQString(node.text);
        if (edit->text() != text) {
            const QSignalBlocker ownChange(edit);
            edit->setText(text);
        }
    } else if (auto* multi = dynamic_cast<MultiLineEdit*>(widget);
               multi != nullptr && what == NodeChange::Text) {
        multi->ShowText(node.text);
    } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        if (what == NodeChange::Items) {
            Repopulate(combo, node);
        } else if (what == NodeChange::Selection) {
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(node.curSel);
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(widget);
               group != nullptr && what == NodeChange::Text) {
        group->setTitle(ToQString(node.text));
    } else if (auto* button = qobject_cast<QPushButton*>(widget);
               button != nullptr && what == NodeChange::Text) {
        button->setText(ToQString(node.text));
    } else if (auto* figures = dynamic_cast<StaticLabel*>(widget);
               figures != nullptr && what == NodeChange::Text) {
        figures->ShowText(ToQString(node.text));
    } else if (auto* label = qobject_cast<QLabel*>(widget);
               label != nullptr && what == NodeChange::Text) {
        label->setText(ToQString(node.text));
    }
}

void ReleaseDialogWidgets(WindowNode& dialog) {
    auto* top = static_cast<DialogWidget*>(dialog.view);
    if (top == nullptr) {
        return;
    }
    for (auto& child : dialog.children) {
        auto* widget = static_cast<QWidget*>(child->view);
        if (widget != nullptr) {
            widget->setProperty("vellicorDetached", true);
            if (auto* label = dynamic_cast<StaticLabel*>(widget)) {
                label->Detach();
            } else if (auto* multi = dynamic_cast<MultiLineEdit*>(widget)) {
                multi->Detach();
            }
        }
        child->view = nullptr;
    }
    top->Detach();
    top->hide();
    // A handler may be destroying the window from inside one of its widgets' signals.
    top->deleteLater();
    dialog.view = nullptr;
}

}  // namespace platform::qt
