#pragma once
// The widgets that show a dialog's window records. Each control's widget is named by its
// decimal id (objectName; the accessible description too when VELLICOR_ACCESSIBLE_IDS=1); the
// operator's input goes back to the dialog as the messages the original controls send.

#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>

#include "platform/TextSplice.h"
#include "platform/WindowNode.h"
#include "platform/qt/FigureLine.h"

namespace platform::qt {

// Builds the widgets of a dialog whose records have just been created; sets the dialog's base
// units from its font. parent: the owner's widget, or null.
QWidget* BuildDialogWidgets(WindowNode& dialog, QWidget* parent);

// Shows a record's new state on its widget.
void ShowNodeChange(WindowNode& node, NodeChange what);

// Detaches the widgets from the records (which go next) and deletes them once Qt is done with
// the current event.
void ReleaseDialogWidgets(WindowNode& dialog);

// The dialog's top-level widget: keys, close box and system menu as the dialog manager handles
// them.
class DialogWidget : public QWidget {
  public:
    DialogWidget(WindowNode& dialog, QWidget* parent);
    WindowNode* Node() const { return node_; }
    void Detach() { node_ = nullptr; }
    // Pops up the system menu at a global position and sends the chosen item.
    void PopUpSystemMenu(const QPoint& globalPos);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    static bool IsSystemMenuKey(const QKeyEvent& event);
    void SendCommand(int id);
    WindowNode* node_;
};

// A static whose text colour its dialog chooses in WM_CTLCOLOR at every paint.
class StaticLabel : public QLabel {
  public:
    StaticLabel(WindowNode& node, QWidget* parent);
    void Detach() { node_ = nullptr; }
    // Shows a new text; of a line of figures, only what changed is drawn again.
    void ShowText(const QString& text);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    bool DrawnAsFigures() const { return alignment() == (Qt::AlignLeft | Qt::AlignTop); }
    // The colour its dialog chooses in WM_CTLCOLOR, else the palette's.
    QColor TextColour() const;

    WindowNode* node_;
    QColor shownColour_;
    FigureLine figures_;  // the clock's and the values' texts
};

// A multi-line edit. Qt keeps its own line breaks, so the record keeps the text as given
// (CR LF included) and this only shows it.
class MultiLineEdit : public QPlainTextEdit {
  public:
    MultiLineEdit(WindowNode& node, QWidget* parent);
    void ShowText(const std::u16string& text);
    void Detach() { node_ = nullptr; }

  protected:
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void ShowTopUnselected();
    // Where a whole new text leaves the caret; see caretOwed_.
    void PutCaretAtStart();
    void SettleCaret();
    // The top of the first line of a block, in viewport pixels; none for a block not laid out.
    std::optional<qreal> FirstLineTop(const QTextBlock& block) const;
    // The top of the block holding a position of the shown text, in viewport pixels.
    qreal BlockTop(int displayPosition) const;
    // The lower end of the last line, in viewport pixels.
    qreal TextBottom() const;
    // Lets the blocks before a position of the shown text keep their glyphs once laid out.
    void KeepShapedGlyphs(int frontEnd);
    bool CanShiftPixels(const FrontSplice& splice, std::u16string_view after) const;
    // Moves the pixels of the old lines down to where they are now, and has the rest drawn.
    void ShiftPixels(qreal oldTop, qreal oldBottom, const FrontSplice& splice,
                     std::u16string_view after);

    WindowNode* node_;
    bool showing_ = false;
    std::u16string shown_;  // the text as last shown, CR LF as given
    // The caret belongs at the start but was left behind the entries put in front of it.
    bool caretOwed_ = false;
    // From the top of the view to the lower edge of the rows a new entry exposed, until drawn.
    QRect newRows_;
};

}  // namespace platform::qt
