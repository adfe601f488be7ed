/*
 * Lays out a dialog and its controls as the bytes Win32 creates a dialog from. DialogTemplateBytes
 * sends the header, caption and font, then one item per child in order, through a Writer that
 * appends to a single buffer; NativeControlStyle and ClassAtom supply each item's style and class.
 * The dialog must have its template and each child its control record, as both are dereferenced.
 */
#include "platform/win32/DialogTemplateBytes.h"

namespace platform::win32 {
namespace {

// The predefined window classes' atoms.
constexpr std::uint16_t kButtonClass = 0x0080;
constexpr std::uint16_t kEditClass = 0x0081;
constexpr std::uint16_t kStaticClass = 0x0082;
constexpr std::uint16_t kComboBoxClass = 0x0085;

// Tells the reader that a point size and a face name follow the caption.
constexpr DWORD kDsSetFont = 0x0040;

class Writer {
  public:
    // Low byte first: 0x0085 is stored as 85 00.
    void Word(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void Dword(std::uint32_t value) {
        Word(static_cast<std::uint16_t>(value & 0xFFFF));
        Word(static_cast<std::uint16_t>(value >> 16));
    }
    // Through int16_t, so a negative coordinate keeps its sign bits: -1 becomes 0xFFFF.
    void Short(int value) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(value))); }
    void Text(std::u16string_view text) {
        for (char16_t c : text) {
            Word(static_cast<std::uint16_t>(c));
        }
        // The terminator is written even for an empty text, which is then this one zero word.
        Word(0);
    }
    // Counted from the start of the buffer: 30 bytes grow to 32, and 32 stay as they are.
    void AlignToDword() {
        while (bytes_.size() % 4 != 0) {
            bytes_.push_back(0);
        }
    }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

std::uint16_t ClassAtom(ControlKind kind) {
    switch (kind) {
        case ControlKind::GroupBox:
        case ControlKind::PushButton:
            return kButtonClass;
        case ControlKind::Edit:
            return kEditClass;
        case ControlKind::ComboBox:
            return kComboBoxClass;
        case ControlKind::Static:
        case ControlKind::Picture:
            break;
    }
    return kStaticClass;
}

}  // namespace

DWORD NativeControlStyle(const WindowNode& control) {
    // The node's current flags decide both bits, so those in the stored style are dropped first;
    // otherwise a control hidden since would come up visible.
    DWORD style = (control.style & ~(WS_VISIBLE | WS_DISABLED)) | WS_CHILD;
    if (control.visible) {
        style |= WS_VISIBLE;
    }
    if (!control.enabled) {
        style |= WS_DISABLED;
    }
    switch (control.kind) {
        case ControlKind::GroupBox:
            // The button type is a number, not a set of flags: type 9 or-ed with 7 (BS_GROUPBOX)
            // would give 15, so the old type is cleared first.
            style = (style & ~BS_TYPEMASK) | BS_GROUPBOX;
            break;
        case ControlKind::ComboBox:
            // The framework keeps the list in its own (sorted) order; the box shows it as given.
            style &= ~CBS_SORT;
            break;
        default:
            break;
    }
    return style;
}

std::u16string DialogTexts(const WindowNode& dialog) {
    std::u16string texts = dialog.text;
    for (const auto& child : dialog.children) {
        texts += child->text;
    }
    return texts;
}

std::vector<std::uint8_t> DialogTemplateBytes(const WindowNode& dialog,
                                              std::u16string_view fontFace) {
    const DialogTemplate& t = *dialog.dialogTemplate;
    Writer out;
    // Hidden at first: the framework shows the dialog once OnInitDialog has run.
    out.Dword((dialog.style & ~WS_VISIBLE) | kDsSetFont);
    out.Dword(t.exStyle);
    // The reader expects exactly this many items, so the loop below must write one for each child,
    // without skipping.
    out.Word(static_cast<std::uint16_t>(dialog.children.size()));
    out.Short(0);
    out.Short(0);
    out.Short(t.cx);
    out.Short(t.cy);
    out.Word(0);  // no menu
    out.Word(0);  // the dialog class
    out.Text(dialog.text);
    out.Word(static_cast<std::uint16_t>(t.pointSize));
    out.Text(fontFace);
    for (const auto& child : dialog.children) {
        const ControlTemplate& c = *child->control;
        // The texts before an item can end off a DWORD boundary, where the reader would not look
        // for it.
        out.AlignToDword();
        out.Dword(NativeControlStyle(*child));
        out.Dword(c.exStyle);
        out.Short(c.rect.x);
        out.Short(c.rect.y);
        out.Short(c.rect.cx);
        out.Short(c.rect.cy);
        out.Word(static_cast<std::uint16_t>(child->id));  // IDC_STATIC is 0xFFFF
        // Marks the next word as a class atom; any other value here would begin a class name.
        out.Word(0xFFFF);
        out.Word(ClassAtom(child->kind));
        // A picture's image is set once the window exists: it comes from the resources'
        // drawing code, not from resources linked into the executable.
        out.Text(child->kind == ControlKind::Picture ? std::u16string_view{} : child->text);
        out.Word(0);  // no creation data
    }
    return out.Take();
}

}  // namespace platform::win32
