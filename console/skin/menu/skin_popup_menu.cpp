/*
 * Builds a native menu from a description bag and can draw its items itself. Build creates the
 * entries; each Load inserts a Win32 item and comes back through Attach, which stores the entry's
 * address as item data. Measure and draw messages find their entry by that address, and are
 * answered only between the opening of a popup reached from this menu and the end of the menu
 * loop. Entries and Win32 items stay in the same order, so one index serves both. A chosen command
 * is sent to the target window as a string.
 */
#include "console/skin/menu/skin_popup_menu.h"
#include "console/skin/skin_case.h"

#include <algorithm>
#include <functional>

#include "console/gui/draw/win_draw.h"
#include "console/gui/window/win_window.h"
#include "console/shell/param_bag.h"
#include "console/skin/image_engine.h"
#include "console/skin/picture_path.h"

namespace pls {
namespace {

constexpr int highlight_corner = 2;
constexpr int text_gap = 8;         // between the picture column and the text
constexpr int shortcut_margin = 5;  // between the shortcut and the right edge
constexpr int picture_left = 3;
constexpr int sub_menu_extra_width = 24;
// Must agree with the keys base + 1 to base + 8 that an entry reads.
constexpr int entry_keys = 8;

// Versions 5.1 and 6.0 pass, 5.0 does not, and a failed query counts as an older system.
bool is_xp_or_later() {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (!GetVersionExW(&v)) return false;
  return v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1);
}

// Entries the table can really hold: past its highest key every entry would be empty, and a count from
// a damaged description must not make millions of items (a table whose one key is far out would).
int entries_in(const CParamBag& table, int32_t count) {
  if (count <= 0 || table.Values().empty()) return 0;
  const int highest = table.Values().rbegin()->first;
  if (highest <= 0) return 0;
  // With highest key 17 the table can hold (17 - 1) / 8 + 1 = 3 entries, with 16 only 2. The
  // smallest of the stated count, this number and the fixed limit wins, so a count of a million
  // over such a table still gives 3.
  return static_cast<int>(
      std::min<int64_t>({count, (int64_t{highest} - 1) / entry_keys + 1, int64_t{menu_max_entries}}));
}

}  // namespace

CSkinPopupMenu::CSkinPopupMenu(IPLSEngine* owner, HWND target, const CParamBag& description, bool owner_draw, int depth)
    : owner_(owner), target_(target), depth_(depth) {
  Build(description, owner_draw);
}

CSkinPopupMenu::CSkinPopupMenu(IPLSEngine* owner, HWND target) : owner_(owner), target_(target) {}

CSkinPopupMenu::~CSkinPopupMenu() { Destroy(); }

void CSkinPopupMenu::FreeEntries() {
  // Item messages carry entry addresses, so answering them stops before the entries go.
  active_ = false;
  entries_.clear();
}

void CSkinPopupMenu::FreeDrawing() {
  // Measuring and drawing put the DC's earlier objects back, so none of these is still selected
  // when it is deleted.
  if (font_) DeleteObject(font_);
  if (bold_font_) DeleteObject(bold_font_);
  if (frame_) DeleteObject(frame_);
  if (highlight_) DeleteObject(highlight_);
  if (memory_dc_) DeleteDC(memory_dc_);
  font_ = bold_font_ = nullptr;
  frame_ = nullptr;
  highlight_ = nullptr;
  memory_dc_ = nullptr;
}

// Handles are nulled after they are freed, so a repeated call finds nothing left. That happens in
// normal use: an entry destroys its sub-menu explicitly, and the sub-menu's destructor calls this
// again.
void CSkinPopupMenu::Destroy() {
  FreeEntries();
  FreeDrawing();
  if (menu_) DestroyMenu(menu_);
  menu_ = nullptr;
}

void CSkinPopupMenu::SetUpDrawing() {
  // This brush belongs to the system, which is why FreeDrawing leaves it alone.
  background_ = GetSysColorBrush(COLOR_MENU);
  BOOL flat = FALSE;
  // Older systems do not know this setting; there flat stays false and the classic highlight
  // colour is used.
  if (is_xp_or_later()) SystemParametersInfoW(SPI_GETFLATMENU, 0, &flat, 0);
  highlight_ = CreateSolidBrush(GetSysColor(flat ? COLOR_MENUHILIGHT : COLOR_HIGHLIGHT));
  frame_ = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_HIGHLIGHT));
  text_ = GetSysColor(COLOR_MENUTEXT);
  selected_text_ = GetSysColor(COLOR_HIGHLIGHTTEXT);
  disabled_text_ = disabled_selected_text_ = GetSysColor(COLOR_GRAYTEXT);
  // Asked with the layer's own structure size: a foreign size makes the call fail.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    font_ = CreateFontIndirectW(&metrics.lfMenuFont);
    // The bold font is the menu font with its weight changed, so face and size match.
    metrics.lfMenuFont.lfWeight = FW_BOLD;
    bold_font_ = CreateFontIndirectW(&metrics.lfMenuFont);
  }
}

// Can run again on a built menu, since it frees everything first. When the table is missing or
// holds no entries it returns with a null handle, by which a parent entry knows to stay a plain
// item.
void CSkinPopupMenu::Build(const CParamBag& description, bool owner_draw) {
  FreeEntries();
  FreeDrawing();
  if (menu_) DestroyMenu(menu_);
  menu_ = nullptr;
  memory_dc_ = CreateCompatibleDC(nullptr);
  const CParamValue table_value = description.Get(4);
  if (table_value.GetKey() == -1) return;
  const CParamBag table = table_value.GetBag();
  const int n = entries_in(table, description.Get(3).GetInt());
  if (n == 0) return;
  // Any code but the bar's makes a popup, yet owner drawing further down asks for the popup code
  // itself. A popup with another code is therefore drawn by the system.
  popup_ = description.GetCode() != menu_bag_bar;
  menu_ = popup_ ? CreatePopupMenu() : CreateMenu();
  SetUpDrawing();
  // Menu bars are drawn by the system; their sub-menus follow their own bag code.
  owner_drawable_ = description.GetCode() == menu_bag_popup;
  for (int i = 0; i < n; ++i) {
    auto entry = std::make_unique<CSkinMenuItem>(this);
    entries_.push_back(std::move(entry));
    // Entry i reads from base 8 * i, so the third starts at key 17. An entry that Win32 refused is
    // dropped again, because a leftover would shift every later index against the menu's
    // positions.
    if (!entries_.back()->Load(table, entry_keys * i, static_cast<UINT>(-1), owner_draw, depth_)) entries_.pop_back();
  }
}

void CSkinPopupMenu::Attach(UINT position, CSkinMenuItem* entry, bool owner_draw) {
  const int count = GetMenuItemCount(menu_);
  // The item is already in the menu here. Position -1, or one past the end, meant appending, so
  // with 4 items the new one is at index 3.
  const UINT at = position == static_cast<UINT>(-1) || position >= static_cast<UINT>(count)
                      ? static_cast<UINT>(count - 1)
                      : position;
  if (entry->separator()) return;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_DATA;
  // The address stays valid when entries_ grows or shifts, because the vector holds pointers and
  // the entry itself does not move.
  info.dwItemData = reinterpret_cast<ULONG_PTR>(entry);
  SetMenuItemInfoW(menu_, at, TRUE, &info);
  if (owner_draw && owner_drawable_) {
    MENUITEMINFOW type{};
    type.cbSize = sizeof type;
    type.fMask = MIIM_FTYPE;
    // Setting the type replaces all of its bits, so the present ones are read first and owner
    // drawing is added to them.
    GetMenuItemInfoW(menu_, at, TRUE, &type);
    type.fType |= MFT_OWNERDRAW;
    SetMenuItemInfoW(menu_, at, TRUE, &type);
  }
}

// A position counts separators too; an id skips them and gives the first match in this menu,
// without looking into sub-menus. An entry that opens a sub-menu matches by its handle value.
int CSkinPopupMenu::IndexOf(UINT id_or_position, UINT flags) const {
  if (flags & MF_BYPOSITION) return id_or_position < entries_.size() ? static_cast<int>(id_or_position) : -1;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (!entries_[i]->separator() && static_cast<UINT>(entries_[i]->id()) == id_or_position) return static_cast<int>(i);
  return -1;
}

bool CSkinPopupMenu::AppendItem(const CParamBag& entry, bool owner_draw) {
  if (!menu_) return false;
  auto item = std::make_unique<CSkinMenuItem>(this);
  CSkinMenuItem* raw = item.get();
  // The entry joins the list before it loads and leaves it again if Win32 refuses the item.
  entries_.push_back(std::move(item));
  if (raw->Load(entry, 0, static_cast<UINT>(-1), owner_draw, depth_)) return true;
  entries_.pop_back();
  return false;
}

// The new item goes before the one named. A position equal to the number of entries is not found,
// so adding at the end is left to AppendItem.
bool CSkinPopupMenu::InsertItem(UINT id_or_position, UINT flags, const CParamBag& entry, bool owner_draw) {
  if (!menu_ || (flags != 0 && flags != MF_BYPOSITION)) return false;
  const int index = IndexOf(id_or_position, flags);
  if (index < 0) return false;
  auto item = std::make_unique<CSkinMenuItem>(this);
  CSkinMenuItem* raw = item.get();
  // The same index is used for the list and for the Win32 menu, which keeps the two in step.
  entries_.insert(entries_.begin() + index, std::move(item));
  if (raw->Load(entry, 0, static_cast<UINT>(index), owner_draw, depth_)) return true;
  entries_.erase(entries_.begin() + index);
  return false;
}

bool CSkinPopupMenu::ModifyItem(UINT id_or_position, UINT flags, const CParamBag& entry, bool owner_draw) {
  const int index = IndexOf(id_or_position, flags);
  if (!menu_ || index < 0) return false;
  return entries_[index]->Modify(entry, static_cast<UINT>(index), owner_draw, depth_);
}

bool CSkinPopupMenu::RemoveItem(UINT id_or_position, UINT flags) {
  const int index = IndexOf(id_or_position, flags);
  if (!menu_ || index < 0) return false;
  // RemoveMenu takes the item out without destroying its sub-menu; the erased entry destroys that
  // itself.
  RemoveMenu(menu_, static_cast<UINT>(index), MF_BYPOSITION);
  entries_.erase(entries_.begin() + index);
  return true;
}

bool CSkinPopupMenu::SetItemText(UINT id_or_position, UINT flags, const std::wstring& text) {
  if (!menu_) return false;
  MENUITEMINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = MIIM_STRING;
  // The structure wants a writable pointer, so the call gets a copy instead of the caller's const
  // text.
  std::wstring copy = text;
  info.dwTypeData = copy.data();
  return SetMenuItemInfoW(menu_, id_or_position, (flags & MF_BYPOSITION) != 0, &info) != FALSE;
}

std::wstring CSkinPopupMenu::GetItemCommand(UINT id) const {
  const int index = IndexOf(id, 0);
  return index < 0 ? std::wstring() : entries_[index]->command();
}

// Returns a position, or -1. The whole item text is compared, including a tab and shortcut if it
// has them, with letter case folded by ascii_lower.
int CSkinPopupMenu::FindItemByText(const std::wstring& text) const {
  if (!menu_) return -1;
  const std::wstring want = ascii_lower(text);
  for (int i = 0, n = GetMenuItemCount(menu_); i < n; ++i) {
    // With no buffer the call returns the length alone. The buffer has one more place for the
    // ending null, which is trimmed off afterwards.
    const int length = GetMenuStringW(menu_, static_cast<UINT>(i), nullptr, 0, MF_BYPOSITION);
    std::wstring item(static_cast<size_t>(length) + 1, L'\0');
    GetMenuStringW(menu_, static_cast<UINT>(i), item.data(), length + 1, MF_BYPOSITION);
    item.resize(static_cast<size_t>(length));
    if (ascii_lower(item) == want) return i;
  }
  return -1;
}

void CSkinPopupMenu::SetOwnerDraw(bool on) {
  if (!menu_) return;
  for (int i = 0, n = GetMenuItemCount(menu_); i < n; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE;
    // Separators keep their system look, as they do when attached.
    if (!GetMenuItemInfoW(menu_, static_cast<UINT>(i), TRUE, &info) || (info.fType & MFT_SEPARATOR)) continue;
    info.fType = on ? (info.fType | MFT_OWNERDRAW) : (info.fType & ~MFT_OWNERDRAW);
    SetMenuItemInfoW(menu_, static_cast<UINT>(i), TRUE, &info);
  }
}

DWORD CSkinPopupMenu::CheckItem(UINT id_or_position, UINT flags) { return CheckMenuItem(menu_, id_or_position, flags); }

bool CSkinPopupMenu::IsItemChecked(UINT id_or_position, UINT flags) const {
  const UINT state = GetMenuState(menu_, id_or_position, flags);
  // A missing item gives -1, whose bits are all set, so without the first test it would count as
  // checked.
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED);
}

BOOL CSkinPopupMenu::EnableItem(UINT id_or_position, UINT flags) {
  return EnableMenuItem(menu_, id_or_position, flags);
}

BOOL CSkinPopupMenu::SetDefaultItem(UINT id_or_position, UINT by_position) {
  return SetMenuDefaultItem(menu_, id_or_position, by_position);
}

CSkinPopupMenu* CSkinPopupMenu::GetSubMenu(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  return entries_[index]->sub_menu();
}

BOOL CSkinPopupMenu::Track(UINT flags, int x, int y, HWND window, const RECT* exclude) {
  const POINT at{x, y};
  // A point on some monitor is left alone. Otherwise x is moved into the nearest monitor's work
  // area: for one from 0 to 1920, x = 2500 becomes 1920. The max keeps the upper bound from
  // falling below the lower one, which std::clamp does not allow.
  if (!MonitorFromPoint(at, MONITOR_DEFAULTTONULL)) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &info))
      x = std::clamp<int>(x, info.rcWork.left, std::max(info.rcWork.left, info.rcWork.right));
  }
  return TrackPopupMenu(menu_, flags, x, y, 0, window, exclude);
}

// Compares addresses without reading through the pointer, so item data that came from some other
// menu can be tested here before it is used as an entry. Sub-menus are included, because this
// object also answers for their items.
bool CSkinPopupMenu::Owns(const CSkinMenuItem* entry) const {
  for (const auto& e : entries_) {
    if (e.get() == entry) return true;
    if (e->sub_menu() && e->sub_menu()->Owns(entry)) return true;
  }
  return false;
}

// Follows the Win32 handles, not the entries, so popups attached by other means count too. The
// depth limit ends the walk if menus contain each other.
bool CSkinPopupMenu::Reaches(HMENU menu) const {
  if (!menu_ || !menu) return false;
  std::function<bool(HMENU, int)> reach = [&](HMENU from, int depth) {
    if (from == menu) return true;
    if (depth > menu_max_depth) return false;
    for (int i = 0, n = GetMenuItemCount(from); i < n; ++i)
      if (HMENU sub = ::GetSubMenu(from, i); sub && reach(sub, depth + 1)) return true;
    return false;
  };
  return reach(menu_, 0);
}

// The entry does not keep its text, so it is read back from the menu. That way a change through
// SetItemText is seen by the next measure and draw.
std::wstring CSkinPopupMenu::TextOf(const CSkinMenuItem* entry) const {
  HMENU menu = entry->parent()->handle();
  for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA;
    // Positions can shift, so the item is recognised by the entry address stored in it. Without a
    // match the text is empty.
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info) ||
        info.dwItemData != reinterpret_cast<ULONG_PTR>(entry))
      continue;
    const int length = GetMenuStringW(menu, static_cast<UINT>(i), nullptr, 0, MF_BYPOSITION);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetMenuStringW(menu, static_cast<UINT>(i), text.data(), length + 1, MF_BYPOSITION);
    text.resize(static_cast<size_t>(length));
    return text;
  }
  return L"";
}

// Returns true when the message is dealt with. Measure and draw messages for items of other menus
// come back false and go on to the window's other handlers.
bool CSkinPopupMenu::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                          DWORD map_id) {
  if (map_id != 0) return false;
  bool handled = false;
  switch (message) {
    case WM_MEASUREITEM: result = OnMeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam), handled); return handled;
    case WM_DRAWITEM: result = OnDrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam), handled); return handled;
    case WM_COMMAND: OnCommand(wParam, lParam); return false;  // the window's other handlers still see the command
    case WM_INITMENUPOPUP:
      // Decided anew for each popup that opens: one that belongs to another menu switches the
      // answers off.
      active_ = Reaches(reinterpret_cast<HMENU>(wParam));
      result = 0;
      return active_;
    case WM_EXITMENULOOP: {
      // The end of the loop is claimed only if one of this menu's popups was the last to open.
      const bool was = active_;
      active_ = false;
      result = 0;
      return was;
    }
  }
  return false;
}

LRESULT CSkinPopupMenu::OnMeasureItem(MEASUREITEMSTRUCT* mi, bool& handled) {
  if (!active_ || !mi || mi->CtlType != ODT_MENU) return 0;
  const auto* entry = reinterpret_cast<const CSkinMenuItem*>(mi->itemData);
  if (!Owns(entry)) return 0;
  const std::wstring text = TextOf(entry);
  RECT r{0, 0, 0, 0};
  // The font must be the one OnDrawItem uses, or bold texts would be given too little room.
  HGDIOBJ old = SelectObject(memory_dc_, entry->bold() ? bold_font_ : font_);
  DrawTextW(memory_dc_, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(memory_dc_, old);
  const int text_width = r.right - r.left, text_height = r.bottom - r.top;
  // The height Windows proposes is the minimum. Against a proposal of 18, a text 20 high gives 22,
  // while one of 18 leaves it as it is; a picture 24 high raises it to 26.
  UINT height = mi->itemHeight;
  if (static_cast<UINT>(text_height) > height) height = static_cast<UINT>(text_height + 2);
  height = std::max<UINT>(height, static_cast<UINT>(image_height_ + 2));
  // With text 100 wide, a picture of 16 and a check mark of 15 this gives 100 + 16 + 19 - 15 =
  // 120. Without a picture size it is 108.
  int width = image_width_ == 0 ? text_width + 8 : text_width + image_width_ + 19 - GetSystemMetrics(SM_CXMENUCHECK);
  if (entry->sub_menu() && entry->sub_menu()->handle()) width += sub_menu_extra_width;
  mi->itemHeight = height;
  // Cut at zero, since a negative width would turn into a huge unsigned one.
  mi->itemWidth = static_cast<UINT>(std::max(width, 0));
  handled = true;
  return 0;
}

// Paints the item into a bitmap of its own size, with (0, 0) as its corner, and copies it to the
// menu in one step, so half-drawn stages do not flicker on screen.
LRESULT CSkinPopupMenu::OnDrawItem(const DRAWITEMSTRUCT* di, bool& handled) {
  if (!active_ || !di || di->CtlType != ODT_MENU) return 0;
  const auto* entry = reinterpret_cast<const CSkinMenuItem*>(di->itemData);
  if (!Owns(entry)) return 0;
  const int w = di->rcItem.right - di->rcItem.left, h = di->rcItem.bottom - di->rcItem.top;
  // A bitmap of no size cannot be made, so an empty item is left unhandled.
  if (w <= 0 || h <= 0) return 0;
  BITMAPINFO info{};
  // Top-down rows, the drawing layer's own layout: drawn on in place, never copied in and out.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(di->hDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return 0;
  HGDIOBJ old_bitmap = SelectObject(memory_dc_, bitmap);
  const RECT all{0, 0, w, h};
  FillRect(memory_dc_, &all, background_);

  const bool selected = di->itemState & ODS_SELECTED;
  const bool grayed = di->itemState & (ODS_GRAYED | ODS_DISABLED);
  if (selected) {
    HGDIOBJ old_brush = SelectObject(memory_dc_, highlight_);
    HGDIOBJ old_pen = SelectObject(memory_dc_, frame_);
    // The pen draws the border and the brush fills it, so both are selected for this call and put
    // back after it.
    RoundRect(memory_dc_, 0, 0, w, h, highlight_corner, highlight_corner);
    SelectObject(memory_dc_, old_brush);
    SelectObject(memory_dc_, old_pen);
  }
  SetTextColor(memory_dc_,
               grayed ? (selected ? disabled_selected_text_ : disabled_text_) : (selected ? selected_text_ : text_));
  SetBkMode(memory_dc_, TRANSPARENT);
  HGDIOBJ old_font = SelectObject(memory_dc_, entry->bold() ? bold_font_ : font_);
  const std::wstring text = TextOf(entry);
  const size_t tab = text.find(L'\t');
  // With a picture width of 16 the text starts at 1 + 16 + 8 = 25; with none, the system's check
  // mark width takes its place.
  RECT area{1 + (image_width_ ? image_width_ : GetSystemMetrics(SM_CXMENUCHECK)) + text_gap, 0, w - 1, h};
  // Without a tab, find gives npos and this is the whole text.
  const std::wstring left = text.substr(0, tab);
  DrawTextW(memory_dc_, left.c_str(), static_cast<int>(left.size()), &area, DT_SINGLELINE | DT_VCENTER);
  if (tab != std::wstring::npos) {
    const std::wstring right = text.substr(tab + 1);
    RECT shortcut = area;
    // In an item 200 wide the shortcut ends at 195, aligned right.
    shortcut.right = w - shortcut_margin;
    DrawTextW(memory_dc_, right.c_str(), static_cast<int>(right.size()), &shortcut,
              DT_RIGHT | DT_SINGLELINE | DT_VCENTER);
  }
  SelectObject(memory_dc_, old_font);

  // Disabled goes before checked: an item that is both shows the disabled picture. There is no
  // fallback, so an empty path means no picture.
  const std::wstring& path = grayed                          ? entry->disabled_picture()
                             : (di->itemState & ODS_CHECKED) ? entry->checked_picture()
                                                             : entry->picture();
  // A menu may have no owner, and a path may give no picture; the item is then drawn with its text
  // alone.
  IImageEngine* images = owner_ ? owner_->GetImageEngine() : nullptr;
  if (!path.empty() && images)
    if (IImageTS* picture = images->GetImage(path))
      picture->Draw(memory_dc_, picture_left, (h - image_height_) / 2, image_width_, image_height_, false, false);

  BitBlt(di->hDC, di->rcItem.left, di->rcItem.top, w, h, memory_dc_, 0, 0, SRCCOPY);
  // The bitmap must leave the DC before it can be deleted, and the DC is used again for the next
  // item.
  SelectObject(memory_dc_, old_bitmap);
  DeleteObject(bitmap);
  handled = true;
  return 1;
}

void CSkinPopupMenu::OnCommand(WPARAM wParam, LPARAM lParam) {
  // A control's notification has a window in lParam, and an accelerator sets the high word of
  // wParam. What passes is a menu choice with an id of at most 0xFFFF.
  if (lParam != 0 || wParam >= 0x10000 || !menu_) return;
  const auto id = static_cast<int32_t>(wParam);
  // Entries that open a sub-menu never send a command; their id is a handle value.
  auto matches = [id](const CSkinMenuItem& e) { return !e.separator() && !e.sub_menu() && e.id() == id; };
  const CSkinMenuItem* found = nullptr;
  // Searches this menu and the sub-menus directly below it, in order, and stops at the first
  // match.
  for (const auto& e : entries_) {
    if (matches(*e))
      found = e.get();
    else if (CSkinPopupMenu* sub = e->sub_menu())
      for (const auto& inner : sub->entries_)
        if (!found && matches(*inner)) found = inner.get();
    if (found) break;
  }
  if (!found) return;
  // An entry with a checked picture works as a switch: each command flips its check mark, in the
  // menu that holds it. An item that cannot be found there is asked to be checked.
  if (!found->checked_picture().empty()) {
    HMENU holder = found->parent()->handle();
    const UINT state = GetMenuState(holder, static_cast<UINT>(id), MF_BYCOMMAND);
    CheckMenuItem(
        holder, static_cast<UINT>(id),
        MF_BYCOMMAND | ((state != static_cast<UINT>(-1) && (state & MF_CHECKED)) ? MF_UNCHECKED : MF_CHECKED));
  }
  if (target_ && !found->command().empty()) {
    // SendMessageW returns after the target has handled the string, so a local copy lives long
    // enough. The copy also survives if the target rebuilds this menu meanwhile and the entry is
    // freed.
    const std::wstring command = found->command();
    SendMessageW(target_, WM_MENU_COMMAND_STRING, 0, reinterpret_cast<LPARAM>(command.c_str()));
  }
}

}  // namespace pls
