#pragma once
// The menus' records: items with their type, state, id, sub-menu, data and text. GUI thread only.
#include <string>
#include <vector>

#include "console/gui/menus/win_menus.h"

namespace pls::gui::menus {

struct menu_item {
  UINT type = MFT_STRING;  // MFT_* bits, MF_MENUBREAK and MF_MENUBARBREAK
  UINT state = 0;          // MFS_* bits
  UINT id = 0;
  HMENU sub = nullptr;
  ULONG_PTR data = 0;
  std::wstring text;
  bool separator() const { return type & MFT_SEPARATOR; }
  bool owner_drawn() const { return type & MFT_OWNERDRAW; }
  bool grayed() const { return state & (MF_GRAYED | MF_DISABLED); }
};

struct menu_record {
  bool popup = false;
  std::vector<menu_item> items;
  HWND window = nullptr;  // the window whose bar it is
};

menu_record* menu_of(HMENU menu);
// The item an (item, by-position) pair names; by command it looks into sub-menus too and tells which
// menu holds it and where.
menu_item* find_item(HMENU menu, UINT item, bool by_position, HMENU* holder = nullptr, int* position = nullptr);

// Lets windows with a menu show and use their bar (SetMenu calls it).
void install_bar_hooks();
// Tracks a window's window menu at a screen point and posts its choice as WM_SYSCOMMAND.
void open_window_menu(HWND hwnd, POINT screen);

}  // namespace pls::gui::menus
