/*
 * Describes a dialog to Qt's accessibility layer in two ways. Names are worked out from the
 * template rectangles of neighbouring statics and group boxes and written into the widgets, for
 * the whole dialog or for one row after a static changes. Structure is answered on demand: a
 * factory wraps the dialog widget in an interface whose children are its controls and then a
 * system menu, whose items read the current CMenu by index. Interfaces made here are registered
 * with Qt and held by id. The factory must be installed before the first dialog widget exists.
 */
#include "platform/qt/Accessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/Wnd.h"
#include "platform/qt/DialogWidgets.h"
#include "platform/qt/QtResources.h"

namespace platform::qt {
namespace {

// --- names from labels ---

bool Shown(const WindowNode& node) {
    // The null test also serves the callers, which read control->rect of a shown node without
    // testing again.
    return node.visible && node.control != nullptr && !node.text.empty();
}

// Takes the full-width colon U+FF1A of Chinese text as well as the ASCII one.
bool EndsWithColon(const std::u16string& text) {
    return !text.empty() && (text.back() == u':' || text.back() == u'\uFF1A');
}

// Two rectangles on one row: their vertical extents overlap by half the lower one at least.
bool SameRow(const DialogRect& a, const DialogRect& b) {
    // Negative when the rows are apart. For y 10, height 8 and y 12, height 14 it is 18 - 12 = 6,
    // and 6 * 2 >= 8 makes them one row. The test for more than zero keeps out rectangles without
    // height, which would pass the first comparison as 0 >= 0.
    const int overlap = std::min(a.y + a.cy, b.y + b.cy) - std::max(a.y, b.y);
    return overlap * 2 >= std::min(a.cy, b.cy) && overlap > 0;
}

// Shared edges count as inside, so two equal rectangles enclose each other.
bool Encloses(const DialogRect& outer, const DialogRect& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.cx <= outer.x + outer.cx &&
           inner.y + inner.cy <= outer.y + outer.cy;
}

// The nearest shown static left of the control on its row, or right of it. A label may reach
// a little into the control it names, so a side is told by the neighbour's middle.
const WindowNode* Neighbour(const WindowNode& dialog, const WindowNode& control, bool left) {
    // Read without a test: the control passed in must have a template record.
    const DialogRect& r = control.control->rect;
    const WindowNode* best = nullptr;
    for (const auto& other : dialog.children) {
        if (other.get() == &control || other->kind != ControlKind::Static || !Shown(*other)) {
            continue;
        }
        const DialogRect& o = other->control->rect;
        if (!SameRow(r, o)) {
            continue;
        }
        // With the control at x = 50, a label at x = 4 and 48 wide ends at 52, inside the control,
        // but its middle is 28 and it still counts as left. On the right, a static has to start at
        // or beyond the control's own middle.
        if (left ? o.x + o.cx / 2 <= r.x : o.x >= r.x + r.cx / 2) {
            const DialogRect* b = best != nullptr ? &best->control->rect : nullptr;
            // Nearest means the furthest right edge on the left side and the smallest x on the
            // right side. The comparison is strict, so of two equally near statics the earlier
            // child stays.
            if (b == nullptr || (left ? o.x + o.cx > b->x + b->cx : o.x < b->x)) {
                best = other.get();
            }
        }
    }
    return best;
}

// Finds the innermost group: a candidate replaces the best so far when it lies within it. Of two
// groups with equal rectangles the later child wins; of two that merely overlap, the earlier
// stays. Null when no shown group holds the whole control.
const WindowNode* EnclosingGroup(const WindowNode& dialog, const WindowNode& control) {
    const WindowNode* best = nullptr;
    for (const auto& other : dialog.children) {
        if (other->kind == ControlKind::GroupBox && Shown(*other) &&
            Encloses(other->control->rect, control.control->rect) &&
            (best == nullptr || Encloses(best->control->rect, other->control->rect))) {
            best = other.get();
        }
    }
    return best;
}

// A button's text without the blanks that place it, and without its mnemonic marks.
std::u16string ButtonName(const std::u16string& text) {
    // npos covers both an empty text and one of blanks alone, and is tested first because back()
    // may not be called on an empty string.
    const std::size_t first = text.find_first_not_of(u' ');
    if (first == std::u16string::npos || (first == 0 && text.back() != u' ')) {
        return {};  // Qt's own name from the text is right
    }
    // Both ends exist here, since a character other than a blank was found. For "  OK " the first
    // is 2 and the last 3, which gives a length of 2.
    const std::u16string trimmed = text.substr(first, text.find_last_not_of(u' ') - first + 1);
    std::u16string name;
    for (std::size_t i = 0; i < trimmed.size(); ++i) {
        if (trimmed[i] != u'&' || (i + 1 < trimmed.size() && trimmed[++i] == u'&')) {
            name.push_back(trimmed[i]);
        }
    }
    return name;
}

// Returns the accessible name to set, or an empty string where the widget's own text should serve.
// Pictures and buttons are settled first because they need no rectangle; what follows measures
// distances and so needs the template record.
std::u16string NameFromLabels(const WindowNode& dialog, const WindowNode& control) {
    if (control.kind == ControlKind::Picture) {
        // A picture has no text: the icon and the logo are named for what they are.
        return (control.style & SS_TYPEMASK) == SS_ICON ? u"图标" : u"标志";
    }
    if (control.kind == ControlKind::PushButton) {
        return ButtonName(control.text);
    }
    if (control.control == nullptr ||
        (control.kind != ControlKind::Static && control.kind != ControlKind::Edit &&
         control.kind != ControlKind::ComboBox)) {
        return {};
    }
    const WindowNode* label = Neighbour(dialog, control, true);
    // The search does not go on past a nearest static without a colon: that one is another value
    // or a unit, and a label beyond it belongs to something else.
    if (label != nullptr && !EndsWithColon(label->text)) {
        label = nullptr;
    }
    if (control.kind == ControlKind::Static) {
        if (label == nullptr || EndsWithColon(control.text)) {
            return {};  // a label or a plain text: its own text names it
        }
        // A value not yet filled in is named by its label alone, without a trailing blank or a
        // unit.
        if (control.text.empty()) {
            return label->text;
        }
        std::u16string name = label->text + u" " + control.text;
        // A right neighbour that ends in a colon is the label of the next pair and not a unit: in
        // a row "Flow:", "12", "Temp:" the value is named "Flow: 12".
        if (const WindowNode* unit = Neighbour(dialog, control, false);
            unit != nullptr && !EndsWithColon(unit->text)) {
            name += u" " + unit->text;
        }
        return name;
    }
    if (label != nullptr) {
        return label->text;
    }
    const WindowNode* group = EnclosingGroup(dialog, control);
    return group != nullptr ? group->text : std::u16string{};
}

// --- the system menu ---

class SystemMenuAccessible;

// One item of the system menu; pressing it sends the item's command to the dialog, as choosing
// it in the popped-up menu does.
class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    // Keeps a position and not a copy of the item, so each answer follows the menu as it is now.
    // The menu is not owned; it deletes its items in its own destructor.
    MenuItemAccessible(SystemMenuAccessible* menu, int index) : menu_(menu), index_(index) {}

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override;
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = false;
        return s;
    }
    // Separators and items without text offer no action. An item whose index has run past the end
    // of the menu reads as a separator, so it offers none either.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface && !Item().text.empty() &&
                       (Item().flags & MF_SEPARATOR) == 0
                   ? static_cast<QAccessibleActionInterface*>(this)
                   : nullptr;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    MenuItem Item() const;
    SystemMenuAccessible* menu_;
    int index_;
};

// The system menu as a menu bar of the dialog, as the title bar's menu is offered on Windows.
class SystemMenuAccessible : public QAccessibleInterface {
  public:
    explicit SystemMenuAccessible(DialogWidget* dialog) : dialog_(dialog) {}
    // Items are deleted through their ids. Qt may have dropped one already, so each id is looked
    // up first.
    ~SystemMenuAccessible() override {
        for (QAccessible::Id id : items_) {
            if (QAccessible::accessibleInterface(id) != nullptr) {
                QAccessible::deleteAccessibleInterface(id);
            }
        }
    }

    // Read afresh on each call and returned by value. Empty once the dialog widget is gone or has
    // no node, so the counts and texts built on it need no tests of their own.
    std::vector<MenuItem> Items() const {
        WindowNode* node = dialog_ != nullptr ? dialog_->Node() : nullptr;
        const CMenu* menu = node != nullptr ? SystemMenuOf(*node) : nullptr;
        return menu != nullptr ? menu->Items() : std::vector<MenuItem>{};
    }
    DialogWidget* Dialog() const { return dialog_; }

    bool isValid() const override { return dialog_ != nullptr && dialog_->Node() != nullptr; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        return dialog_ != nullptr ? dialog_->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(dialog_.data());
    }
    // Makes item interfaces on first demand, filling the list up to the index so that a place in
    // items_ equals the item's index_. With one entry present, child(3) adds those for 1, 2 and 3.
    // Entries are kept when the menu shrinks, and the bound above them hides the surplus.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount()) {
            return nullptr;
        }
        while (static_cast<int>(items_.size()) <= index) {
            auto* item = new MenuItemAccessible(const_cast<SystemMenuAccessible*>(this),
                                                static_cast<int>(items_.size()));
            // Registration hands the interface to Qt. The id is kept instead of the pointer,
            // because a lookup by id gives null once the interface is gone.
            items_.push_back(QAccessible::registerAccessibleInterface(item));
        }
        return QAccessible::accessibleInterface(items_[static_cast<std::size_t>(index)]);
    }
    int childCount() const override { return static_cast<int>(Items().size()); }
    // Searches the interfaces made so far and makes none: a pointer not among them cannot be a
    // child. Stopping at childCount() leaves out entries that outlived their menu item.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (std::size_t i = 0; i < items_.size() && static_cast<int>(i) < childCount(); ++i) {
            if (QAccessible::accessibleInterface(items_[i]) == child) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name ? QStringLiteral("系统菜单") : QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        // No area of its own: it sits at the window's top left corner.
        return dialog_ != nullptr ? QRect(dialog_->mapToGlobal(QPoint(0, 0)), QSize(0, 0))
                                  : QRect();
    }
    QAccessible::Role role() const override { return QAccessible::MenuBar; }
    QAccessible::State state() const override { return {}; }

  private:
    // Becomes null by itself when the widget is destroyed, which this interface may outlive.
    QPointer<DialogWidget> dialog_;
    mutable std::vector<QAccessible::Id> items_;
};

bool MenuItemAccessible::isValid() const {
    return menu_->isValid();
}
QWindow* MenuItemAccessible::window() const {
    return menu_->window();
}
QAccessibleInterface* MenuItemAccessible::parent() const {
    return menu_;
}
// The menu may have become shorter since this interface was made. With index_ 6 and five items
// left, a blank separator is returned, which has no name and cannot be pressed.
MenuItem MenuItemAccessible::Item() const {
    const std::vector<MenuItem> items = menu_->Items();
    return index_ < static_cast<int>(items.size()) ? items[static_cast<std::size_t>(index_)]
                                                   : MenuItem{MF_SEPARATOR, 0, {}};
}
QString MenuItemAccessible::text(QAccessible::Text t) const {
    const MenuItem item = Item();
    if (t == QAccessible::Name) {
        return MenuItemName(item.text);
    }
    if (t == QAccessible::Accelerator) {
        // The shortcut is what follows the tab: "Alt+F4" for "关闭(&C)\tAlt+F4", and nothing without
        // a tab.
        const std::size_t tab = item.text.find(u'\t');
        return tab == std::u16string::npos ? QString() : ToQString(item.text.substr(tab + 1));
    }
    return {};
}
QRect MenuItemAccessible::rect() const {
    return menu_->rect();
}
QAccessible::Role MenuItemAccessible::role() const {
    return (Item().flags & MF_SEPARATOR) != 0 ? QAccessible::Separator : QAccessible::MenuItem;
}
// Ignores other action names, separators and a menu whose dialog is gone. The item is read once
// here, so the command sent later is the one that was pressed even if the menu changes meanwhile.
void MenuItemAccessible::doAction(const QString& name) {
    const MenuItem item = Item();
    DialogWidget* dialog = menu_->Dialog();
    if (name != pressAction() || dialog == nullptr || (item.flags & MF_SEPARATOR) != 0) {
        return;
    }
    // Later, from the loop: the command may run a modal dialog, and the caller of the action
    // (the accessibility bridge) waits for its answer.
    const UINT_PTR id = item.id;
    // The dialog is the timer's context object: if it is destroyed first, the call is dropped and
    // the captured pointer is not used. The node is asked for again inside, since the dialog can
    // lose it while the call waits.
    QTimer::singleShot(0, dialog, [dialog, id] {
        WindowNode* node = dialog->Node();
        if (node != nullptr && node->object != nullptr) {
            node->object->SendMessage(WM_SYSCOMMAND, static_cast<WPARAM>(id), 0);
        }
    });
}

// --- the dialog window ---

// A dialog as assistive technology sees it: role dialog, named by its caption; its children
// the controls that are not hidden, then the system menu.
class DialogAccessible : public QAccessibleWidget {
  public:
    explicit DialogAccessible(DialogWidget* dialog)
        : QAccessibleWidget(dialog, QAccessible::Dialog), dialog_(dialog) {}
    // The menu interface goes with the dialog's, and takes its items along.
    ~DialogAccessible() override {
        if (menuId_ != 0 && QAccessible::accessibleInterface(menuId_) != nullptr) {
            QAccessible::deleteAccessibleInterface(menuId_);
        }
    }

    // A name set on the widget itself comes before the caption.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            return widget()->windowTitle();
        }
        return QAccessibleWidget::text(t);
    }

    // The menu takes the index after the last control: with five controls and a menu the count is
    // 6 and child(5) is the menu. child() and indexOfChild() have to keep to the same order.
    int childCount() const override {
        return static_cast<int>(Controls().size()) + (HasMenu() ? 1 : 0);
    }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> controls = Controls();
        if (index >= 0 && index < controls.size()) {
            return QAccessible::queryAccessibleInterface(controls[index]);
        }
        if (index == controls.size() && HasMenu()) {
            return Menu();
        }
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        const QList<QWidget*> controls = Controls();
        // Controls have a QObject and are found by their widget, with -1 for one that is not in
        // the list. The menu interface has none and is compared by pointer, which works because
        // Menu() returns the same interface while it is registered.
        if (child->object() != nullptr) {
            return static_cast<int>(controls.indexOf(qobject_cast<QWidget*>(child->object())));
        }
        return HasMenu() && child == Menu() ? static_cast<int>(controls.size()) : -1;
    }

  private:
    // In template (tab) order, which is the reading order; Qt's child order is the stacking
    // order, where the group boxes come first.
    QList<QWidget*> Controls() const {
        QList<QWidget*> shown;
        const WindowNode* node = dialog_ != nullptr ? dialog_->Node() : nullptr;
        if (node == nullptr) {
            return shown;
        }
        for (const auto& child : node->children) {
            auto* w = static_cast<QWidget*>(child->view);
            // isHidden() asks whether the control itself was hidden. isVisible() would also be
            // false for all of them while the dialog is not on screen.
            if (w != nullptr && !w->isHidden()) {
                shown.append(w);
            }
        }
        return shown;
    }
    // A menu without items is not offered, so it adds nothing to the count.
    bool HasMenu() const {
        WindowNode* node = dialog_ != nullptr ? dialog_->Node() : nullptr;
        const CMenu* menu = node != nullptr ? SystemMenuOf(*node) : nullptr;
        return menu != nullptr && menu->GetMenuItemCount() > 0;
    }
    // Made on first use, and made again if Qt has dropped the one behind the id.
    QAccessibleInterface* Menu() const {
        if (menuId_ == 0 || QAccessible::accessibleInterface(menuId_) == nullptr) {
            menuId_ =
                QAccessible::registerAccessibleInterface(new SystemMenuAccessible(dialog_.data()));
        }
        return QAccessible::accessibleInterface(menuId_);
    }

    QPointer<DialogWidget> dialog_;
    mutable QAccessible::Id menuId_ = 0;
};

// Null for other objects leaves them to Qt's remaining factories.
QAccessibleInterface* DialogFactory(const QString&, QObject* object) {
    // DialogWidget has no meta-object of its own, so it is told by its C++ type.
    if (auto* dialog = dynamic_cast<DialogWidget*>(object)) {
        return new DialogAccessible(dialog);
    }
    return nullptr;
}

}  // namespace

void InstallAccessibility() {
    // A local static is initialised once, so later calls install nothing.
    static const bool installed = [] {
        QAccessible::installFactory(DialogFactory);
        return true;
    }();
    (void)installed;
}

// Takes exactly "1"; unset, empty, "0" or "true" all mean no.
bool AccessibleIdsWanted() {
    const char* value = std::getenv("VELLICOR_ACCESSIBLE_IDS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

namespace {

// Does nothing for a control without a widget, so the views must be in place before a naming pass.
void NameControl(const WindowNode& dialog, const WindowNode& control) {
    auto* widget = static_cast<QWidget*>(control.view);
    if (widget == nullptr) {
        return;
    }
    const QString name = ToQString(NameFromLabels(dialog, control));
    // An empty name is written too: it clears one whose label has gone, and Qt then falls back on
    // the widget's text.
    if (widget->accessibleName() != name) {
        widget->setAccessibleName(name);
    }
    // A panel's scroll bars are named for the panel they move.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget); area != nullptr) {
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            if (bar != nullptr && bar->accessibleName() != name) {
                bar->setAccessibleName(name);
            }
        }
    }
    // The label is also the field's buddy, which AT-SPI reports as "labelled by": on Linux
    // a drop-down list's name is its current item, and screen readers take its label so.
    if (control.kind == ControlKind::Edit || control.kind == ControlKind::ComboBox) {
        // Looked up again instead of reusing the name, which may have come from a group box. A
        // QLabel holds one buddy, so where two fields share a label the later child gets it.
        const WindowNode* label = Neighbour(dialog, control, true);
        auto* labelWidget = label != nullptr && EndsWithColon(label->text)
                                ? qobject_cast<QLabel*>(static_cast<QWidget*>(label->view))
                                : nullptr;
        if (labelWidget != nullptr && labelWidget->buddy() != widget) {
            labelWidget->setBuddy(widget);
        }
    }
}

}  // namespace

void NameControlsFromLabels(const WindowNode& dialog) {
    for (const auto& child : dialog.children) {
        NameControl(dialog, *child);
    }
}

void NameControlsBeside(const WindowNode& dialog, const WindowNode& changedStatic) {
    // Without a rectangle the row is unknown, so the whole dialog is named again.
    if (changedStatic.control == nullptr) {
        NameControlsFromLabels(dialog);
        return;
    }
    const DialogRect& row = changedStatic.control->rect;
    for (const auto& child : dialog.children) {
        // The static itself is matched by identity, because SameRow() rejects a rectangle of no
        // height even against itself.
        if (child.get() == &changedStatic ||
            (child->control != nullptr && SameRow(child->control->rect, row))) {
            NameControl(dialog, *child);
        }
    }
}

// Asking can create the menu, which is why the node is not const. FALSE asks for the menu to use;
// TRUE would, in Win32 terms, reset it.
CMenu* SystemMenuOf(WindowNode& dialog) {
    if (dialog.systemMenu == nullptr && dialog.object != nullptr) {
        return dialog.object->GetSystemMenu(FALSE);
    }
    return dialog.systemMenu.get();
}

QString MenuItemName(const std::u16string& text) {
    QString name;
    // find() gives npos without a tab, and the minimum turns that into the full length.
    const std::size_t end = std::min(text.find(u'\t'), text.size());
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == u'&') {
            // A doubled mark stands for one real ampersand and a single one is dropped: "A&&B
            // &C\tF2" becomes "A&B C". Looking ahead stops at the tab, so the shortcut is not
            // read.
            if (i + 1 < end && text[i + 1] == u'&') {
                name.append(QChar(u'&'));
                ++i;
            }
            continue;
        }
        name.append(QChar(text[i]));
    }
    return name;
}

}  // namespace platform::qt
