// Menus and their items.
#include "console/gui/menus/menu_store.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "console/gui/base/handle_ids.h"
#include "console/gui/window/window_store.h"

namespace pls::gui::menus {
namespace {

// A std::map keeps its records in place, so a menu_record pointer survives the creation and
// destruction of other menus.
std::map<HMENU, menu_record>& all_menus() {
  static std::map<HMENU, menu_record> m;
  return m;
}

HMENU make(bool popup) {
  HMENU h = handle_from_id<HMENU>(next_handle_id());
  all_menus()[h].popup = popup;
  return h;
}

// Splits the combined flags into type and state bits. MF_POPUP decides whether the second argument
// is a submenu handle or a command id, and for an owner-drawn item the text pointer is kept as
// plain data, never read as a string.
menu_item item_of(UINT flags, UINT_PTR id_or_popup, LPCWSTR text) {
  menu_item it;
  it.type = flags & (MF_OWNERDRAW | MF_SEPARATOR | MF_BITMAP | MF_MENUBARBREAK | MF_MENUBREAK);
  it.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (flags & MF_POPUP) {
    it.sub = reinterpret_cast<HMENU>(id_or_popup);
    it.id = static_cast<UINT>(-1);
  } else {
    it.id = static_cast<UINT>(id_or_popup);
  }
  if (it.owner_drawn())
    it.data = reinterpret_cast<ULONG_PTR>(text);
  else if (text && !it.separator() && !(flags & MF_BITMAP))
    it.text = text;
  return it;
}

// Position -1 appends. With MF_BYPOSITION a larger index is clamped: 7 in a menu of three items
// inserts at 3. Otherwise the position is a command id, and the item goes in front of the one
// found, in whichever submenu holds it; an unknown id appends to this menu.
bool insert_at(HMENU menu, UINT position, UINT flags, const menu_item& it) {
  menu_record* m = menu_of(menu);
  if (!m) return false;
  size_t at = m->items.size();
  if (position != static_cast<UINT>(-1)) {
    if (flags & MF_BYPOSITION) {
      at = std::min<size_t>(position, m->items.size());
    } else {
      HMENU holder = nullptr;
      int pos = 0;
      // The second call passes MF_BYPOSITION, so the recursion ends after one step.
      if (find_item(menu, position, false, &holder, &pos))
        return insert_at(holder, static_cast<UINT>(pos), MF_BYPOSITION, it);
    }
  }
  m->items.insert(m->items.begin() + static_cast<long>(at), it);
  return true;
}

// Only a menu attached by SetMenu has a window, so a change made through the handle of an
// unattached popup redraws nothing.
void redraw_bar(HMENU menu) {
  if (menu_record* m = menu_of(menu); m && m->window && IsWindow(m->window)) DrawMenuBar(m->window);
}

}  // namespace

// The pointer is valid until that menu is destroyed.
menu_record* menu_of(HMENU menu) {
  auto it = all_menus().find(menu);
  return it == all_menus().end() ? nullptr : &it->second;
}

// By position this looks at the given menu alone; by command it searches depth first through the
// submenus. For a menu of a popup with ids 10 and 11 followed by item 12, looking for 11 gives the
// popup as holder and position 1. holder and position are written only on success. The result
// points into the item vector, so inserting or removing items in that menu invalidates it.
menu_item* find_item(HMENU menu, UINT item, bool by_position, HMENU* holder, int* position) {
  menu_record* m = menu_of(menu);
  if (!m) return nullptr;
  if (by_position) {
    if (item >= m->items.size()) return nullptr;
    if (holder) *holder = menu;
    if (position) *position = static_cast<int>(item);
    return &m->items[item];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    menu_item& it = m->items[i];
    // An item with a submenu is never matched by its own id; only its contents are searched.
    if (it.sub) {
      if (menu_item* inner = find_item(it.sub, item, false, holder, position)) return inner;
    } else if (it.id == item) {
      if (holder) *holder = menu;
      if (position) *position = static_cast<int>(i);
      return &it;
    }
  }
  return nullptr;
}

}  // namespace pls::gui::menus

using namespace pls::gui::menus;

HMENU CreateMenu() { return make(false); }
HMENU CreatePopupMenu() { return make(true); }
BOOL IsMenu(HMENU menu) { return menu_of(menu) != nullptr; }

// Destroys the submenus too. Their handles are copied first because erasing the record frees its
// items. As the record is gone before the recursion, a submenu reached a second time is simply not
// found and the recursion ends.
BOOL DestroyMenu(HMENU menu) {
  menu_record* m = menu_of(menu);
  if (!m) return FALSE;
  std::vector<HMENU> subs;
  for (auto& it : m->items)
    if (it.sub) subs.push_back(it.sub);
  all_menus().erase(menu);
  for (HMENU s : subs) DestroyMenu(s);
  return TRUE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR id_or_popup, LPCWSTR item) {
  if (!insert_at(menu, static_cast<UINT>(-1), MF_BYPOSITION, item_of(flags, id_or_popup, item))) return FALSE;
  redraw_bar(menu);
  return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCWSTR item) {
  if (!insert_at(menu, position, flags, item_of(flags, id_or_popup, item))) return FALSE;
  redraw_bar(menu);
  return TRUE;
}

// Replaces the whole item, so a check mark or grey state that the new flags do not repeat is lost.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id_or_popup, LPCWSTR item) {
  menu_item* it = find_item(menu, position, flags & MF_BYPOSITION);
  if (!it) return FALSE;
  *it = item_of(flags, id_or_popup, item);
  redraw_bar(menu);
  return TRUE;
}

// Takes the item out but leaves its submenu alive, so that the caller can use it again or destroy
// it; DeleteMenu destroys it as well.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  HMENU holder = nullptr;
  int pos = 0;
  if (!find_item(menu, position, flags & MF_BYPOSITION, &holder, &pos)) return FALSE;
  // A search by command may have found the item in a nested submenu, so the erase goes to the
  // holder and not to the menu passed in.
  auto& items = menu_of(holder)->items;
  items.erase(items.begin() + pos);
  redraw_bar(menu);
  return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
  menu_item* it = find_item(menu, position, flags & MF_BYPOSITION);
  if (!it) return FALSE;
  // Copied now, because RemoveMenu erases the item and leaves the pointer dangling.
  HMENU sub = it->sub;
  RemoveMenu(menu, position, flags);
  if (sub) DestroyMenu(sub);
  return TRUE;
}

namespace {

// Changes only the fields named in fMask. MIIM_TYPE sets type and text together, while MIIM_FTYPE
// and MIIM_STRING set them separately; a null dwTypeData keeps the old text.
void apply_info(menu_item& it, const MENUITEMINFOW* info) {
  if (info->fMask & MIIM_FTYPE) it.type = info->fType;
  if (info->fMask & MIIM_TYPE) {
    it.type = info->fType;
    if (!(info->fType & (MFT_SEPARATOR | MFT_OWNERDRAW | MF_BITMAP)) && info->dwTypeData) it.text = info->dwTypeData;
  }
  if (info->fMask & MIIM_STATE) it.state = info->fState;
  if (info->fMask & MIIM_ID) it.id = info->wID;
  if (info->fMask & MIIM_SUBMENU) it.sub = info->hSubMenu;
  if (info->fMask & MIIM_DATA) it.data = info->dwItemData;
  if ((info->fMask & MIIM_STRING) && info->dwTypeData) it.text = info->dwTypeData;
}

}  // namespace

BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info) {
  if (!info) return FALSE;
  menu_item it;
  apply_info(it, info);
  if (!insert_at(menu, item, by_position ? MF_BYPOSITION : MF_BYCOMMAND, it)) return FALSE;
  redraw_bar(menu);
  return TRUE;
}

BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, const MENUITEMINFOW* info) {
  menu_item* it = info ? find_item(menu, item, by_position) : nullptr;
  if (!it) return FALSE;
  apply_info(*it, info);
  redraw_bar(menu);
  return TRUE;
}

BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL by_position, MENUITEMINFOW* info) {
  menu_item* it = info ? find_item(menu, item, by_position) : nullptr;
  if (!it) return FALSE;
  if (info->fMask & (MIIM_FTYPE | MIIM_TYPE)) info->fType = it->type;
  if (info->fMask & MIIM_STATE) info->fState = it->state;
  if (info->fMask & MIIM_ID) info->wID = it->id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it->sub;
  if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
  if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
    if (info->dwTypeData && info->cch) {
      // Leaves room for the terminator, while cch always reports the full length afterwards. With
      // the text "Open" and a cch of 3 the caller gets "Op" and a cch of 4. A null buffer gets the
      // length alone, so a caller can ask first and then pass a buffer of length plus one.
      size_t n = std::min<size_t>(it->text.size(), info->cch - 1);
      std::wmemcpy(info->dwTypeData, it->text.data(), n);
      info->dwTypeData[n] = 0;
    }
    info->cch = static_cast<UINT>(it->text.size());
  }
  return TRUE;
}

int GetMenuItemCount(HMENU menu) {
  menu_record* m = menu_of(menu);
  return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  // A negative position becomes a huge unsigned number, which find_item rejects as out of range.
  menu_item* it = find_item(menu, static_cast<UINT>(position), true);
  return it && !it->sub ? it->id : static_cast<UINT>(-1);
}

HMENU GetSubMenu(HMENU menu, int position) {
  menu_item* it = find_item(menu, static_cast<UINT>(position), true);
  return it ? it->sub : nullptr;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
  menu_item* it = find_item(menu, item, flags & MF_BYPOSITION);
  if (!it) return static_cast<UINT>(-1);
  UINT r = it->type | it->state;
  // A submenu's item count goes above the low eight bits: three items give 0x300, with MF_POPUP
  // 0x310, plus the item's own type and state bits.
  if (it->sub) r |= MF_POPUP | (static_cast<UINT>(GetMenuItemCount(it->sub)) << 8);
  return r;
}

// size counts the terminator: "Open" with size 3 yields "Op" and returns 2. Without a buffer, or
// with size 0, the full length 4 is returned.
int GetMenuStringW(HMENU menu, UINT item, LPWSTR out, int size, UINT flags) {
  menu_item* it = find_item(menu, item, flags & MF_BYPOSITION);
  if (!it) return 0;
  if (!out || size <= 0) return static_cast<int>(it->text.size());
  size_t n = std::min<size_t>(it->text.size(), static_cast<size_t>(size) - 1);
  std::wmemcpy(out, it->text.data(), n);
  out[n] = 0;
  return static_cast<int>(n);
}

// Returns the earlier MF_CHECKED bit, or -1 when there is no such item, since 0 already means
// unchecked.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT check) {
  menu_item* it = find_item(menu, item, check & MF_BYPOSITION);
  if (!it) return static_cast<DWORD>(-1);
  DWORD old = it->state & MF_CHECKED;
  it->state = (it->state & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  menu_item* it = find_item(menu, item, enable & MF_BYPOSITION);
  if (!it) return -1;
  BOOL old = static_cast<BOOL>(it->state & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so passing MF_ENABLED, which is 0, clears grey and disabled
  // at once.
  it->state = (it->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  redraw_bar(menu);
  return old;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT by_position) {
  menu_record* m = menu_of(menu);
  if (!m) return FALSE;
  // Old defaults are cleared before the search, so when the item is not found the call returns
  // FALSE and the items directly in this menu have no default left.
  for (auto& it : m->items) it.state &= ~MF_DEFAULT;
  if (item == static_cast<UINT>(-1)) return TRUE;
  menu_item* it = find_item(menu, item, by_position);
  if (!it) return FALSE;
  it->state |= MF_DEFAULT;
  return TRUE;
}

// The menu handle is kept in the window's GWLP_ID slot. A child window uses that slot for its
// control id, so it is refused here and in SetMenu. The menu_of check turns the handle of a
// destroyed menu into null.
HMENU GetMenu(HWND hwnd) {
  if (!IsWindow(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;
  auto menu = reinterpret_cast<HMENU>(GetWindowLongPtrW(hwnd, GWLP_ID));
  return menu_of(menu) ? menu : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  if (!IsWindow(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return FALSE;
  if (menu && !menu_of(menu)) return FALSE;
  install_bar_hooks();
  // Must come before the slot is overwritten, because GetMenu reads the old menu from it. Setting
  // the same menu again clears its window here and restores it below.
  if (menu_record* old = menu_of(GetMenu(hwnd))) old->window = nullptr;
  SetWindowLongPtrW(hwnd, GWLP_ID, reinterpret_cast<LONG_PTR>(menu));
  if (menu_record* m = menu_of(menu)) m->window = hwnd;
  // SWP_FRAMECHANGED makes the window recalculate its frame, as the client area changes when a bar
  // comes or goes; the other flags keep size, position, order and activation.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL DrawMenuBar(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  RECT none{0, 0, 0, 0};  // the frame only
  // RDW_FRAME takes effect only together with RDW_INVALIDATE, so both are needed.
  RedrawWindow(hwnd, &none, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
  return TRUE;
}
