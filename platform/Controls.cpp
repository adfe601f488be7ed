/*
 * Keeps a combo box's list directly in the window record that Node() returns, with the texts in
 * items and the selected index, or CB_ERR, in curSel. Calls that change the record then report it
 * through Notify, so that a backend can follow. Without a record nothing is changed, and callers
 * get CB_ERR or an empty text.
 */
#include "platform/Controls.h"

#include "platform/Backend.h"
#include "platform/WindowNode.h"

namespace {

void Notify(platform::WindowNode* node, platform::NodeChange what) {
    if (platform::Backend* backend = platform::CurrentBackend()) {
        backend->NodeChanged(*node, what);
    }
}

char16_t Folded(char16_t c) {
    // Only A to Z fold: 'B' (66) becomes 98, 'b'. Other characters compare by their code unit.
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
}

// Sorted lists order their items without regard to the case of Latin letters.
bool SortsBefore(const std::u16string& a, const std::u16string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (Folded(a[i]) != Folded(b[i])) {
            return Folded(a[i]) < Folded(b[i]);
        }
    }
    // Equal up to the shorter length, the shorter text goes first: "ab" comes before "ABC".
    return a.size() < b.size();
}

}  // namespace

void CComboBox::ResetContent() {
    platform::WindowNode* node = Node();
    if (node == nullptr) {
        return;
    }
    node->items.clear();
    node->curSel = CB_ERR;
    Notify(node, platform::NodeChange::Items);
}

int CComboBox::AddString(const std::u16string& text) {
    platform::WindowNode* node = Node();
    if (node == nullptr) {
        return CB_ERR;
    }
    int index = static_cast<int>(node->items.size());
    if ((node->style & CBS_SORT) != 0) {
        index = 0;
        // Stops at the first item that must follow the text, so equal texts keep their order of
        // arrival: "b" added to "A", "B", "C" gets index 2.
        while (index < static_cast<int>(node->items.size()) &&
               !SortsBefore(text, node->items[index])) {
            ++index;
        }
    }
    return InsertString(index, text);
}

int CComboBox::InsertString(int index, const std::u16string& text) {
    platform::WindowNode* node = Node();
    if (node == nullptr || index > static_cast<int>(node->items.size())) {
        return CB_ERR;
    }
    if (index < 0) {
        index = static_cast<int>(node->items.size());
    }
    node->items.insert(node->items.begin() + index, text);
    // Keeps the same item selected: with curSel 2, an insertion at 1 or 2 moves it to 3. CB_ERR is
    // below any index here, so an empty selection stays empty.
    if (node->curSel >= index) {
        ++node->curSel;
    }
    Notify(node, platform::NodeChange::Items);
    return index;
}

int CComboBox::SetCurSel(int index) {
    platform::WindowNode* node = Node();
    if (node == nullptr) {
        return CB_ERR;
    }
    const bool inRange = index >= 0 && index < static_cast<int>(node->items.size());
    node->curSel = inRange ? index : CB_ERR;
    Notify(node, platform::NodeChange::Selection);
    return inRange ? index : CB_ERR;
}

int CComboBox::GetCurSel() const {
    return Node() != nullptr ? Node()->curSel : CB_ERR;
}

int CComboBox::GetCount() const {
    return Node() != nullptr ? static_cast<int>(Node()->items.size()) : CB_ERR;
}

std::u16string CComboBox::GetLBText(int index) const {
    std::u16string text;
    GetLBText(index, text);
    return text;
}

int CComboBox::GetLBText(int index, std::u16string& out) const {
    const platform::WindowNode* node = Node();
    if (node == nullptr || index < 0 || index >= static_cast<int>(node->items.size())) {
        out.clear();
        return CB_ERR;
    }
    out = node->items[index];
    return static_cast<int>(out.size());
}
