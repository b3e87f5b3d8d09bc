#pragma once
// A Win32 menu built from a menu description bag (code 50 menu bar, 51 popup; key 3 the entry count, key 4
// the entry table, entry i at keys 8i + 1 .. 8i + 8), owning one CSkinMenuItem per entry and the sub-menus
// they open. Popups are owner-drawn: system menu colours and font, a 16 x 16 skin picture by the entry's
// state, the text with a right-aligned shortcut after a TAB, a rounded highlight. The window showing the
// menu passes its messages to ProcessWindowMessage of the top menu; a chosen entry with a checked picture
// flips its check, and one with a command string sends it to the target window as message 1626.
// Made, used and destroyed on the GUI thread by the window that shows it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/gui/menus/win_menus.h"
#include "console/shell/engine.h"
#include "console/skin/menu/skin_menu_item.h"

namespace pls {

class CParamBag;

// Sent to the target window with lParam pointing at the chosen entry's zero-terminated command string.
inline constexpr UINT WM_MENU_COMMAND_STRING = WM_USER + 602;
inline constexpr int menu_bag_bar = 50;
inline constexpr int menu_bag_popup = 51;
// Deeper sub-menus than this are left empty: no skin nests menus this far, and the recursion stays bounded.
inline constexpr int menu_max_depth = 16;
// Entries one menu takes from its description at most; the console's own menus have a few dozen.
inline constexpr int menu_max_entries = 1024;

class CSkinPopupMenu {
 public:
  // Builds at once.
  CSkinPopupMenu(IPLSEngine* owner, HWND target, const CParamBag& description, bool owner_draw, int depth = 0);
  // Empty, no handle; Build fills it later.
  CSkinPopupMenu(IPLSEngine* owner, HWND target);
  ~CSkinPopupMenu();
  CSkinPopupMenu(const CSkinPopupMenu&) = delete;
  CSkinPopupMenu& operator=(const CSkinPopupMenu&) = delete;

  void Build(const CParamBag& description, bool owner_draw);
  // Places a popup (x moved onto the nearest monitor's work area when the point is on none) and tracks it.
  BOOL Track(UINT flags, int x, int y, HWND window, const RECT* exclude);
  CSkinPopupMenu* GetSubMenu(int index) const;
  // Only message-map id 0; true when the message was handled, with its result.
  bool ProcessWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD map_id = 0);
  void Destroy();

  bool AppendItem(const CParamBag& entry, bool owner_draw);
  // `flags` 0 (by command id) or MF_BYPOSITION; the new entry goes before the one named.
  bool InsertItem(UINT id_or_position, UINT flags, const CParamBag& entry, bool owner_draw);
  bool ModifyItem(UINT id_or_position, UINT flags, const CParamBag& entry, bool owner_draw);
  bool RemoveItem(UINT id_or_position, UINT flags);
  bool SetItemText(UINT id_or_position, UINT flags, const std::wstring& text);
  std::wstring GetItemCommand(UINT id) const;
  int FindItemByText(const std::wstring& text) const;
  void SetOwnerDraw(bool on);
  void SetImageSize(int n) { image_width_ = image_height_ = n; }
  DWORD CheckItem(UINT id_or_position, UINT flags);
  bool IsItemChecked(UINT id_or_position, UINT flags) const;
  BOOL EnableItem(UINT id_or_position, UINT flags);
  BOOL SetDefaultItem(UINT id_or_position, UINT by_position);

  HMENU handle() const { return menu_; }
  bool active() const { return active_; }
  size_t count() const { return entries_.size(); }
  const CSkinMenuItem* entry(size_t index) const { return index < entries_.size() ? entries_[index].get() : nullptr; }
  IPLSEngine* owner() const { return owner_; }
  HWND target() const { return target_; }
  int depth() const { return depth_; }
  bool is_popup() const { return popup_; }

 private:
  friend class CSkinMenuItem;

  void FreeEntries();
  void FreeDrawing();
  void SetUpDrawing();
  // The entry's index on this level, by command id or position; -1 when none.
  int IndexOf(UINT id_or_position, UINT flags) const;
  // Stores the entry as the item's data and, for owner-drawn popups, gives the item that type.
  void Attach(UINT position, CSkinMenuItem* entry, bool owner_draw);
  // Whether the entry belongs to this menu's tree (item data from other menus is never followed).
  bool Owns(const CSkinMenuItem* entry) const;
  bool Reaches(HMENU menu) const;
  std::wstring TextOf(const CSkinMenuItem* entry) const;

  LRESULT OnMeasureItem(MEASUREITEMSTRUCT* mi, bool& handled);
  LRESULT OnDrawItem(const DRAWITEMSTRUCT* di, bool& handled);
  void OnCommand(WPARAM wParam, LPARAM lParam);

  IPLSEngine* owner_;
  HWND target_;
  HMENU menu_ = nullptr;
  bool popup_ = false;
  bool owner_drawable_ = false;  // built from a popup description (code 51)
  int depth_ = 0;
  std::vector<std::unique_ptr<CSkinMenuItem>> entries_;
  bool active_ = false;
  COLORREF text_ = 0, selected_text_ = 0, disabled_text_ = 0, disabled_selected_text_ = 0;
  HBRUSH background_ = nullptr;
  HBRUSH highlight_ = nullptr;
  HPEN frame_ = nullptr;
  HFONT font_ = nullptr;
  HFONT bold_font_ = nullptr;
  HDC memory_dc_ = nullptr;
  int image_width_ = 16;
  int image_height_ = 16;
};

}  // namespace pls
