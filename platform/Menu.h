#pragma once
// CMenu: a window's system menu. A chosen item reaches the window as WM_SYSCOMMAND with
// wParam = the item's id.

#include <string>
#include <vector>

#include "platform/WinTypes.h"

struct MenuItem {
    UINT flags = MF_STRING;  // MF_STRING or MF_SEPARATOR
    UINT_PTR id = 0;
    std::u16string text;
};

class CMenu {
  public:
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const std::u16string& text = {});
    int GetMenuItemCount() const { return static_cast<int>(items_.size()); }
    const std::vector<MenuItem>& Items() const { return items_; }

  private:
    std::vector<MenuItem> items_;
};
