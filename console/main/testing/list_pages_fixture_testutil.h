#pragma once
// The fixture of the list pages' tests: the main window with a room selected in the room tree, and a
// fake core module whose op list and ban list requests work on working copies held here, as the real
// core module's do (an add of a known nickname changes its role, ids are handed out in order, a move
// swaps neighbours). Test thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "console/main/testing/main_window_fixture_testutil.h"

namespace pls::testing {

struct list_pages_fixture : main_window_fixture {
  struct op_entry {
    std::wstring nick;
    int32_t role = 0;
  };
  struct ban_entry {
    int64_t id = 0;
    std::wstring nick;
    uint8_t action = 1;
    int32_t period = -1;
    int32_t expiry = 0;
    std::wstring address;
    std::wstring mask;
  };

  list_pages_fixture();

  // Puts the room into the tree (online or not) and selects it.
  void select_room(const std::wstring& name, bool online = true);
  // The list bags of the working copies, as the core module builds them.
  CParamBag op_bag() const;
  CParamBag ban_bag() const;
  // Refills the pages from the working copies, as a load does.
  void load_ops();
  void load_bans();

  // The selected row of a list view, -1 for none; its row count.
  int selected(const wchar_t* list);
  int rows(const wchar_t* list);
  void select_row(const wchar_t* list, int row);
  // The text the list view shows in a cell (asked of the window for a virtual list).
  std::wstring cell(const wchar_t* list, int row, int column);
  // What the list view cannot show whole at its size: each cell or column title wider than its column
  // (less the cell's padding), and each column that ends past the view (less the vertical bar's room while the rows
  // need one).
  std::vector<std::wstring> cut_cells(const wchar_t* list);
  bool enabled(const wchar_t* name);
  bool checked(const wchar_t* name);
  // The command a click of the control sends the window (a check box takes its new state after it), then
  // the posted messages.
  void press(const wchar_t* name);
  // Types a text into an edit (the edit tells its change as typing does).
  void type(const wchar_t* name, const std::wstring& text);
  int combo_selection(const wchar_t* name);
  void select_combo(const wchar_t* name, int index);
  uint32_t address(const wchar_t* name);
  void set_address(const wchar_t* name, uint32_t value);
  // A click near the left edge of one box (0 to 3) of an address control, through the real input path.
  void click_address_box(const wchar_t* name, int box);
  // The four boxes' texts as the address control shows them, joined by dots.
  std::wstring shown_address(const wchar_t* name);

  std::wstring room = L"Lobby";
  int32_t session_id = 7;
  std::vector<op_entry> ops;
  std::vector<ban_entry> bans;
  int64_t next_ban_id = 100;
  // The result key (255) the list answers carry.
  int32_t list_result = 0;
};

}  // namespace pls::testing
