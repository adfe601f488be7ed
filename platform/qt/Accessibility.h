#pragma once
// What assistive technology (AT-SPI through Qt's bridge) is offered of a dialog: the window as a
// dialog named by its caption, its visible controls named from their labels, and the system
// menu as a menu bar whose items can be pressed.

#include <QString>

#include "platform/WindowNode.h"

class CMenu;

namespace platform::qt {

// Installs the interface factory for the dialogs' top-level widgets; once per process.
void InstallAccessibility();

// Test tools find controls by id when VELLICOR_ACCESSIBLE_IDS=1: each widget's accessible
// description is then its decimal id. Otherwise widgets carry no description, since a screen
// reader would read the number out.
bool AccessibleIdsWanted();

// Gives the dialog's controls the names their labels imply: a control that has a label ending
// in a colon to its left on the same row is named by it ("Address:"); a static named so also
// carries its own text and the unit to its right ("Pressure_20C: 0.51 Bara"); an edit or list
// without such a label is named by the group box around it.
void NameControlsFromLabels(const WindowNode& dialog);

// The same after a change of one static's text or visibility: a name only depends on statics
// of its own row, so only the controls on that static's row are named again.
void NameControlsBeside(const WindowNode& dialog, const WindowNode& changedStatic);

// The dialog's system menu, the default one made if the dialog has a system menu and nobody
// asked for it yet; null without one.
CMenu* SystemMenuOf(WindowNode& dialog);

// A menu item's text as shown to assistive technology: mnemonic marks removed, the shortcut
// after the tab left out ("关闭(&C)\tAlt+F4" is "关闭(C)").
QString MenuItemName(const std::u16string& text);

}  // namespace platform::qt
