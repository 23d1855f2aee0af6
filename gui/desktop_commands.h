// The desktop's commands, one row each: its command id, menu, text, key, status prompt, the
// message shown when its window cannot be made, and the handler that runs it. The main
// window's menus, toolbar and document rules are built from the table; adding a dialog
// command is one row and its handler in desktop_commands.cpp.
#pragma once

#include <span>

class MainWindow;
class QDialog;

// The menus in menu-bar order.
enum class DesktopMenu {
  File,
  View,
  Window,
  Help,
  Exchange,
  StaticModels,
  DynamicModels,
  CustomModels,
  None
};
inline constexpr int kDesktopMenuCount = static_cast<int>(DesktopMenu::None);
// The menus shown only while a document is open.
bool desktop_menu_needs_document(DesktopMenu menu);

// How a command follows the document and the widgets.
enum DesktopCommandFlag : unsigned {
  kShownWithDocument = 1,    // hidden while no document is open
  kEnabledWithDocument = 2,  // disabled while no document is open (the toolbar's buttons)
  kDisabled = 4,             // never enabled
  kCheckable = 8,            // a check item, checked at the start; its handler runs on toggle
};

struct DesktopCommand {
  // The command id. A separator's row has the negative id of the command above it (the
  // menus find it by that id) and no text.
  int id;
  DesktopMenu menu;  // None: on the toolbar or a key only
  const char* text;  // the menu text; null for a separator
  // The key bound to the command ("Ctrl+N"), shown after the text in a menu; null: none.
  const char* accelerator;
  // The status-bar text; the part after a line feed is the tool tip.
  const char* prompt;
  // Reported when the handler says its window could not be made; null: nothing is reported.
  const char* failure;
  // Runs the command; false when its window could not be made. Null: the item does nothing.
  bool (*run)(MainWindow&);
  unsigned flags;  // DesktopCommandFlag bits
  // The toolbar button's icon (a QStyle::StandardPixmap); -1: not on the toolbar. The
  // toolbar takes its buttons in the table's order.
  int button;
};

// Every command, separators included, in the table's order.
std::span<const DesktopCommand> desktop_commands();
// The row of a command id; null when none.
const DesktopCommand* find_desktop_command(int id);

// Makes the window's menus, actions and toolbar from the table.
void build_desktop_commands(MainWindow& window);
// Runs a row's handler and reports the row's failure text when its window could not be made.
void run_desktop_command(MainWindow& window, const DesktopCommand& command);
// Shows a modeless window on top and active; true.
bool show_window(QDialog* dialog);
