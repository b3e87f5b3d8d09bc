/*
 * Turns one entry of a description into a Win32 menu item. Load and Modify share Put, which drops
 * the old state, reads the keys, builds any sub-menu, places the item and then has the parent
 * attach the entry to it.
 */
#include "console/skin/menu/skin_menu_item.h"

#include "console/shell/param_bag.h"
#include "console/skin/menu/skin_popup_menu.h"

namespace pls {
namespace {

constexpr uint32_t menu_item_flags_mask = 0xFFFF;

bool has_key(const CParamBag& bag, int key) { return bag.Values().count(key) != 0; }

}  // namespace

CSkinMenuItem::~CSkinMenuItem() {
  if (sub_) sub_->Destroy();
}

bool CSkinMenuItem::Load(const CParamBag& table, int base, UINT position, bool owner_draw, int depth) {
  return Put(table, base, position, false, owner_draw, depth);
}

bool CSkinMenuItem::Modify(const CParamBag& entry, UINT position, bool owner_draw, int depth) {
  return Put(entry, 0, position, true, owner_draw, depth);
}

// Returns whether Win32 took the item; the strings and flags are set before that is known.
bool CSkinMenuItem::Put(const CParamBag& table, int base, UINT position, bool replace, bool owner_draw, int depth) {
  HMENU menu = parent_->handle();
  if (sub_) sub_->Destroy();
  sub_.reset();
  command_.clear(), picture_.clear(), checked_picture_.clear(), disabled_picture_.clear();
  bold_ = false;

  const int32_t id = table.Get(base + 1).GetInt();
  const uint32_t flags = table.Get(base + 7).GetUInt();
  auto place = [&](UINT item_flags, UINT_PTR id_or_popup, LPCWSTR text) {
    if (replace) return ModifyMenuW(menu, position, MF_BYPOSITION | item_flags, id_or_popup, text) != FALSE;
    return InsertMenuW(menu, position, MF_BYPOSITION | item_flags, id_or_popup, text) != FALSE;
  };
  // The id or either flag makes a separator. It returns early, with empty strings and no attached
  // entry.
  if (id == menu_separator_id || (flags & (MF_SEPARATOR | menu_entry_separator))) {
    id_ = menu_separator_id;
    return place(MF_SEPARATOR, 0, nullptr);
  }
  const std::wstring text = table.Get(base + 2).GetWString();
  command_ = table.Get(base + 3).GetWString();
  picture_ = table.Get(base + 4).GetWString();
  checked_picture_ = table.Get(base + 5).GetWString();
  disabled_picture_ = table.Get(base + 6).GetWString();
  bold_ = (flags & menu_entry_bold) != 0;
  // A replaced item takes only the three entry flags; a new one the low 16 bits as well.
  UINT item_flags = replace ? 0 : (flags & menu_item_flags_mask);
  // These bits would change how Win32 reads the id and text arguments: MF_POPUP, for one, makes
  // the id a menu handle.
  item_flags &= ~static_cast<UINT>(MF_POPUP | MF_SEPARATOR | MF_BYPOSITION | MF_OWNERDRAW | MF_BITMAP);
  if (flags & menu_entry_checked) item_flags |= MF_CHECKED;
  if (flags & menu_entry_disabled) item_flags |= MF_DISABLED;

  bool placed;
  // At the deepest level the sub-menu key is ignored, which bounds the nesting.
  if (has_key(table, base + 8) && depth + 1 < menu_max_depth) {
    sub_ = std::make_unique<CSkinPopupMenu>(parent_->owner(), parent_->target(), table.Get(base + 8).GetBag(),
                                            owner_draw, depth + 1);
    if (!sub_->handle()) sub_.reset();  // no entries: the entry stays a plain item
  }
  if (sub_) {
    // The handle cut to 32 bits serves as id, so command look-ups must skip such entries.
    id_ = static_cast<int32_t>(reinterpret_cast<uintptr_t>(sub_->handle()));
    placed = place(item_flags | MF_POPUP, reinterpret_cast<UINT_PTR>(sub_->handle()), text.c_str());
  } else {
    id_ = id;
    placed = place(item_flags, static_cast<UINT>(id), text.c_str());
  }
  // Attaching needs the item to exist already.
  if (placed) parent_->Attach(position, this, owner_draw);
  return placed;
}

}  // namespace pls
