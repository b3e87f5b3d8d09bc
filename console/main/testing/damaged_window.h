#pragma once
// The main window from a damaged description: named elements removed or turned into elements of other
// kinds, as a user's skin may have them. The window must still open, work and close; the suite runs a few
// fixed damages and fuzz_damaged_skin sweeps them. Test and fuzz thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "console/shell/engine.h"
#include "console/shell/param_bag.h"

namespace pls::testing {

// What happens to one named element: kept, removed, or turned into another kind.
struct element_damage {
  enum class what { keep, remove, rekind } action = what::keep;
  int kind = 0;  // the element kind for rekind
};

// The damage of each named element in order of the description's walk, asked once per element: the frame's
// elements, the splitter's panes, the pages and their parts, each element before its descendants, which are
// asked even when it is removed.
using damage_choice = std::function<element_damage()>;

// Element kinds a named element may be turned into: text, picture, level, button, edit, list box, list
// view, combo box, tree, slider, IP address, pane.
inline constexpr int damaged_kinds[] = {1, 2, 4, 6, 7, 9, 10, 11, 15, 17, 21, 30};

// The description with each named descendant damaged as `choose` says; the window's own node stays.
CParamBag damage_description(const CParamBag& node, const damage_choice& choose);

// The same for many damages of one description: its lists and elements are read once, and each damage
// copies only the elements it changes and those above them; the rest are shared with the description.
class damage_walk {
 public:
  explicit damage_walk(const CParamBag& description);
  CParamBag apply(const damage_choice& choose) const;

 private:
  struct entry;
  struct list;
  struct node;
  static list read_list(const CParamBag& bag);
  static node read_node(const CParamBag& bag);
  static std::optional<CParamBag> damaged_list(const list& l, const damage_choice& choose);
  static std::optional<CParamBag> damaged_node(const node& n, const damage_choice& choose);

  std::shared_ptr<node> top_;
};

// The choices a seed gives: each named element is damaged with the given chance, half of them removed.
damage_choice seeded_damage(unsigned seed, double chance);
// The choices bytes give, one byte per named element until they run out (then every element stays):
// 0 mod 16 removes it, 1..12 mod 16 turn it into damaged_kinds[n - 1], the rest keep it.
damage_choice byte_damage(const uint8_t* data, size_t size);

// How the caller runs the GUI: the message loop's steps, the plain queue, and freeing closed windows.
struct window_pumps {
  std::function<void()> loop;
  std::function<void()> queue;
  std::function<void()> delete_closed;
};

// How many parts of the window a drive may be narrowed to (see drive_damaged_window).
extern const int damaged_window_parts;

// Opens a main window from the description on the shell and drives it: the strength indicators, every
// page, every navigation step by handler and command, the synchronizing state, the key hook's keys from
// the frame and its elements, without and then with a session and an online room row; the banner, a move,
// the engine's queries, the window state saved, then the close. A `part` of 0 or more (taken modulo
// damaged_window_parts) narrows the middle to one page with its keys, the navigation, or the strength
// indicators with the synchronizing state, without a session for even parts and with one for odd parts.
// False when no window could be made; else `saved_x` is the left edge the saved state holds (20 after the
// move).
bool drive_damaged_window(const CParamBag& description, IPLSEngine& shell, const window_pumps& pumps, int& saved_x,
                          int part = -1);

}  // namespace pls::testing
