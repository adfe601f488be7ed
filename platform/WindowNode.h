#pragma once
// The framework's record of one created window: a dialog or one of its controls. CWnd objects
// are views of a record; the backend mirrors it (Qt widgets) or is it (headless tests).

#include <memory>
#include <string>
#include <vector>

#include "platform/DialogTemplate.h"
#include "platform/Menu.h"
#include "platform/WinTypes.h"

class CWnd;
class CDialog;

namespace platform {

struct WindowNode {
    CWnd* object = nullptr;               // the object messages go to (a bound member, if any)
    std::unique_ptr<CWnd> genericObject;  // framework-owned object of the control's class
    WindowNode* parent = nullptr;
    std::vector<std::unique_ptr<WindowNode>> children;  // controls, in template order

    bool isDialog = false;
    CDialog* dialog = nullptr;                       // set on the dialog's record
    const DialogTemplate* dialogTemplate = nullptr;  // set on the dialog's record
    const ControlTemplate* control = nullptr;        // set on a control's record
    int id = IDC_STATIC;
    ControlKind kind = ControlKind::Static;
    DWORD style = 0;

    std::u16string text;
    bool enabled = true;
    bool visible = true;
    std::vector<std::u16string> items;  // combo boxes
    int curSel = CB_ERR;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::unique_ptr<CMenu> systemMenu;  // dialogs with WS_SYSMENU
    BaseUnits baseUnits;                // dialogs: set by the backend when it creates the view
    bool iconic = false;

    void* view = nullptr;  // the backend's widget
};

WindowNode* FindChild(const WindowNode& dialog, int id);

// What changed on a record, for the backend to show.
enum class NodeChange { Text, Enabled, Visible, Items, Selection, Icon, Repaint };

}  // namespace platform
