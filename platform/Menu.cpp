/*
 * Appends items to a menu's list, storing separators with id 0 and no text.
 */
#include "platform/Menu.h"

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, const std::u16string& text) {
    items_.push_back(MenuItem{flags, (flags & MF_SEPARATOR) != 0 ? 0 : id,
                              (flags & MF_SEPARATOR) != 0 ? std::u16string{} : text});
    return TRUE;
}
