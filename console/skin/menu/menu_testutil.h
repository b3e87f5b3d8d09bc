#pragma once
// Menu description bags written in tests, entry by entry.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/shell/param_bag.h"

namespace pls::testing {

struct menu_entry {
  menu_entry(int32_t id = 0, std::wstring text = {}, std::wstring command = {}, std::wstring picture = {},
             std::wstring checked_picture = {}, std::wstring disabled_picture = {}, uint32_t flags = 0,
             std::optional<CParamBag> sub = {})
      : id(id),
        text(std::move(text)),
        command(std::move(command)),
        picture(std::move(picture)),
        checked_picture(std::move(checked_picture)),
        disabled_picture(std::move(disabled_picture)),
        flags(flags),
        sub(std::move(sub)) {}

  int32_t id = 0;
  std::wstring text;
  std::wstring command;
  std::wstring picture, checked_picture, disabled_picture;
  uint32_t flags = 0;
  std::optional<CParamBag> sub;
};

// A description of code 51 (popup) or 50 (menu bar).
CParamBag menu_description(const std::vector<menu_entry>& entries, int code = 51);
// One entry at keys 1-8, for AppendItem, InsertItem and ModifyItem.
CParamBag menu_entry_bag(const menu_entry& entry);

}  // namespace pls::testing
