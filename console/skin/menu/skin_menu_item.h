#pragma once
// One entry of a skin popup menu: its command, the command string sent to the menu's target, the three
// picture paths, the bold flag and the sub-menu it opens (owned). The menu owns its entries; GUI thread.
#include <cstdint>
#include <memory>
#include <string>

#include "console/gui/base/win_types.h"

namespace pls {

class CParamBag;
class CSkinPopupMenu;

// Flags of a menu description entry above the 16 bits of menu item flags passed on as they are.
inline constexpr uint32_t menu_entry_separator = 0x10000;
inline constexpr uint32_t menu_entry_disabled = 0x20000;
inline constexpr uint32_t menu_entry_checked = 0x40000;
inline constexpr uint32_t menu_entry_bold = 0x80000;
inline constexpr int32_t menu_separator_id = -1;

class CSkinMenuItem {
 public:
  explicit CSkinMenuItem(CSkinPopupMenu* parent) : parent_(parent) {}
  ~CSkinMenuItem();
  CSkinMenuItem(const CSkinMenuItem&) = delete;
  CSkinMenuItem& operator=(const CSkinMenuItem&) = delete;

  // Reads entry keys base + 1 .. base + 8 of the table and puts the Win32 item at `position` of the parent's
  // menu (its end when -1). `depth` is the nesting of the parent.
  bool Load(const CParamBag& table, int base, UINT position, bool owner_draw, int depth);
  // Replaces the item at `position` in place: sub-menu, texts, pictures and the disabled, checked and bold
  // flags (the low 16 bits are not passed on).
  bool Modify(const CParamBag& entry, UINT position, bool owner_draw, int depth);

  int32_t id() const { return id_; }
  bool separator() const { return id_ == menu_separator_id; }
  bool bold() const { return bold_; }
  const std::wstring& command() const { return command_; }
  const std::wstring& picture() const { return picture_; }
  const std::wstring& checked_picture() const { return checked_picture_; }
  const std::wstring& disabled_picture() const { return disabled_picture_; }
  CSkinPopupMenu* sub_menu() const { return sub_.get(); }
  CSkinPopupMenu* parent() const { return parent_; }

 private:
  bool Put(const CParamBag& table, int base, UINT position, bool replace, bool owner_draw, int depth);

  int32_t id_ = 0;
  std::wstring command_;
  bool bold_ = false;
  std::wstring picture_, checked_picture_, disabled_picture_;
  CSkinPopupMenu* parent_;
  std::unique_ptr<CSkinPopupMenu> sub_;
};

}  // namespace pls
