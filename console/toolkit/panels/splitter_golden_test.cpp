// A dialog split in two by a vertical splitter, with a control of every kind in its panes, drawn before and
// after a drag of the bar and compared byte for byte with golden PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "console/gui/draw/window_dc.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/ip_address.h"
#include "console/toolkit/controls/list_box.h"
#include "console/toolkit/controls/range.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/up_down.h"
#include "console/toolkit/panels/pane.h"
#include "console/toolkit/panels/panel_keys.h"
#include "console/toolkit/panels/splitter.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"
#include "platform/testutil.h"

namespace pls {
namespace {

using testing::desc;
using testing::list_of;

// Reads the whole file in one go through stream iterators. A file that cannot be opened gives an
// empty string instead of an error, so a missing golden shows up in expect_golden as a picture
// that differs.
std::string read_bytes(const std::string& path) {
  // Binary mode matters for PNG data: on Windows a text stream would turn CR LF pairs into LF and
  // stop at a Ctrl+Z byte.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Compares a picture with its golden byte for byte, so even a change in PNG encoding with equal
// pixels fails. The ASSERT leaves only this helper: after a missing shot the calling test carries
// on with its next step.
void expect_golden(const std::optional<std::string>& shot, const std::string& name) {
  ASSERT_TRUE(shot.has_value());
  const std::string golden = source_root() + "/console/toolkit/panels/testdata/" + name;
  // The stream is a temporary, closed at the end of this statement, so the new bytes are on disk
  // before the comparison reads them back. The variable counts as set whatever its value, "0"
  // included.
  if (std::getenv("PLS_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << *shot;
  // Compares inside EXPECT_TRUE, not with EXPECT_EQ, so that a failure prints the message and not
  // two strings of raw PNG bytes.
  EXPECT_TRUE(*shot == read_bytes(golden))
      << "the picture differs from " << golden << " (PLS_UPDATE_GOLDEN=1 rewrites it)";
}

// A label of fixed height 16; callers choose only its place, width and words. Coordinates are
// those of the element that holds it: the range's labels start from 0 again.
CParamBag text(const std::wstring& name, int x, int y, int w, const std::wstring& words) {
  return desc(element_text, name)
      .align(0x3)
      .offsets(x, y, w, 16)
      .state(0x8 | state_transparent)
      .text(words)
      .colours(RGB(20, 20, 60), 0);
}

// A radio button: a grey dot off, a green one on, with its caption beside it.
CParamBag radio(const std::wstring& name, int id, int y, const std::wstring& words) {
  desc b(element_button, name);
  // The group places its three buttons at y 2, 22 and 42. At height 18 that leaves gaps of 2, and
  // the last ends at 42 + 18 = 60, inside the group's height of 62.
  b.align(0x3).offsets(8, y, 110, 18).state(0x8 | state_transparent | button_radio).id(id);
  // Both sides share this one caption, so checking a button changes only the dot. Its x of 18
  // clears the picture, which starts at 2 and is 12 wide, by 4.
  const CParamBag caption =
      desc(element_text, L"caption").align(0x3).offsets(18, 1, 90, 16).state(0x8 | 0x2).text(words).colours(0, 0);
  // Here p alone takes the green picture; the checked side below uses it for all four.
  testing::button_side(b, toolkit_keys::button_uncheck_side, caption, CParamBag(),
                       {{testing::picture_at(L"n", L"skin:off.png", 2, 3)},
                        {testing::picture_at(L"o", L"skin:off.png", 2, 3)},
                        {testing::picture_at(L"p", L"skin:on.png", 2, 3)},
                        {testing::picture_at(L"d", L"skin:off.png", 2, 3)}});
  testing::button_side(b, toolkit_keys::button_check_side, caption, CParamBag(),
                       {{testing::picture_at(L"n", L"skin:on.png", 2, 3)},
                        {testing::picture_at(L"o", L"skin:on.png", 2, 3)},
                        {testing::picture_at(L"p", L"skin:on.png", 2, 3)},
                        {testing::picture_at(L"d", L"skin:on.png", 2, 3)}});
  return b;
}

// Packs a pane's children into a single serialized value, next to the minimum size the splitter
// keeps for that pane.
CParamBag pane_bag(const std::vector<CParamBag>& children, int minimum) {
  CParamBag b;
  b.Set(CParamValue(toolkit_keys::pane_children, list_of(children).Serialize()));
  b.Set(CParamValue(toolkit_keys::pane_min_size, minimum));
  return b;
}

// The radio group picks its active button by element name, so mode_local has to be spelled alike
// in both places. Control identifiers run from 501 here and from 520 in right_side, with 500 for
// the splitter; a new control needs one not yet used in either pane.
CParamBag left_side() {
  return pane_bag(
      {
          desc(element_radio_group, L"mode")
              .align(0x3)
              .offsets(6, 6, 170, 62)
              .state(0x8 | state_transparent)
              .set(toolkit_keys::radio_active, std::wstring(L"mode_local"))
              .children({radio(L"mode_local", 501, 2, L"This computer"),
                         radio(L"mode_remote", 502, 22, L"Remote server"),
                         radio(L"mode_none", 503, 42, L"Not at all")}),
          desc(element_group_box, L"ports_box")
              .align(0x30)
              .offsets(6, 74, 6, 10)
              .state(0x8)
              .text(L"Ports")
              .colours(RGB(0, 0, 120), RGB(120, 120, 140))
              .font(L"Tahoma", 9, 0x100),
          text(L"name_label", 16, 96, 40, L"Name"),
          desc(element_edit, L"name_edit").align(0x3).offsets(60, 94, 100, 20).state(0x8 | state_border).id(510),
          desc(element_range, L"ports")
              .align(0x3)
              .offsets(16, 122, 160, 22)
              .state(0x8 | state_transparent)
              .children(
                  {text(L"ports_from", 0, 3, 30, L"From"),
                   desc(element_edit, L"ports_min").align(0x3).offsets(32, 0, 45, 20).state(0x8 | state_border).id(511),
                   text(L"ports_to", 82, 3, 18, L"to"),
                   desc(element_edit, L"ports_max")
                       .align(0x3)
                       .offsets(102, 0, 45, 20)
                       .state(0x8 | state_border)
                       .id(512)}),
      },
      150);
}

// The spin control stands flush against its edit: count starts at 8 and is 50 wide, so count_spin
// starts at 58, with the same y and height. Move or resize the two together.
CParamBag right_side() {
  CParamBag entries;
  entries.Set(CParamValue(1, std::wstring(L"127.0.0.1")));
  entries.Set(CParamValue(2, std::wstring(L"chat.example.org")));
  return pane_bag(
      {
          text(L"server_label", 8, 8, 60, L"Server"),
          desc(element_combo_box, L"server")
              .align(0x12)
              .offsets(70, 6, 8, 120)
              .state(0x8 | 0x200)
              .id(520)
              .set(combo_items_key, entries),
          desc(element_list_box, L"rooms").align(0x12).offsets(8, 34, 8, 70).state(0x8 | state_border).id(521),
          desc(element_slider, L"volume")
              .align(0x12)
              .offsets(8, 110, 8, 24)
              .state(0x8 | 0x100)
              .id(522)
              .set(toolkit_keys::slider_channel, std::wstring(L"skin:channel.png"))
              .set(toolkit_keys::slider_thumb, std::wstring(L"skin:thumb.png")),
          desc(element_ip_address, L"address").align(0x3).offsets(8, 140, 150, 20).state(0x8 | 0x10).id(523),
          desc(element_edit, L"count").align(0x3).offsets(8, 166, 50, 20).state(0x8 | state_border).id(524),
          desc(element_up_down, L"count_spin")
              .align(0x3)
              .offsets(58, 166, 16, 20)
              .state(0x8)
              .id(525)
              .set(toolkit_keys::up_down_lower, 1u)
              .set(toolkit_keys::up_down_upper, 10u)
              .set(toolkit_keys::up_down_position, 5u),
      },
      160);
}

// Declaration order counts: the engine holds a pointer to images, so images is declared first and
// destroyed after it. The pictures are generated here under the paths that the descriptions use,
// and those strings must match exactly.
TEST(splitter_golden, a_dialog_split_in_two_before_and_after_a_drag_of_its_bar) {
  gui::testing::gui_driver gui;
  testing::use_test_factory();
  testing::test_image_engine images;
  images.add(L"skin:off.png", 12, 12, RGB(200, 200, 200), RGB(90, 90, 90));
  images.add(L"skin:on.png", 12, 12, RGB(60, 180, 60), RGB(20, 80, 20));
  images.add(L"skin:channel.png", 100, 4, RGB(180, 180, 200));
  images.add(L"skin:thumb.png", 7, 14, RGB(40, 60, 200));
  images.add(L"skin:bar.png", 4, 16, RGB(150, 150, 170));
  testing::fake_engine root(&images);
  desc split(element_splitter, L"split");
  // With splitter_full_drag the panes are laid out while the mouse moves, not once on release
  // after a ghost bar.
  split.align(0x30).offsets(0, 0, 0, 0).state(0x8 | state_transparent | splitter_vertical | splitter_full_drag).id(500);
  split.set(toolkit_keys::splitter_pane_lt, left_side());
  split.set(
      toolkit_keys::splitter_pane_center,
      pane_bag({desc(element_picture, L"bar_face").align(0x30).offsets(0, 0, 0, 0).state(0x108).path(L"skin:bar.png")},
               0));
  split.set(toolkit_keys::splitter_pane_rb, right_side());
  // The start position lies between the pane minimums: 190 is above the left pane's 150, and of
  // the width of 440 it leaves 250 for the bar and a right pane that needs 160.
  split.set(toolkit_keys::splitter_offset, 190u);
  auto dialog = testing::make_top_dialog(&root, desc(element_child_dialog, L"top")
                                                    .state(0x8)
                                                    .size(toolkit_keys::dialog_default_size, 440, 230)
                                                    .children({split}));
  gui.pump();
  // The cast gives null for a missing element as well as for one of another class, and the window
  // check catches a splitter whose window was not made.
  auto* s = dynamic_cast<CSplitterCtrlsTS*>(dialog->FindChild(L"split"));
  ASSERT_TRUE(s && s->m_hWnd);
  auto* combo = dynamic_cast<CComboBoxTS*>(dialog->FindChild(L"server"));
  auto* rooms = dynamic_cast<CListBoxTS*>(dialog->FindChild(L"rooms"));
  ASSERT_TRUE(combo && rooms);
  // The index counts from 0, unlike the keys of the entries, which start at 1.
  SendMessageW(combo->m_hWnd, CB_SETCURSEL, 0, 0);
  for (const wchar_t* room : {L"Lobby", L"Music", L"Chess"})
    SendMessageW(rooms->m_hWnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(room));
  SetWindowTextW(dialog->FindChild(L"name_edit")->GetHwnd(), L"Lobby");
  dynamic_cast<CRangeTS*>(dialog->FindChild(L"ports"))->SetValue(L"6000-6010", 0);
  HWND volume = dialog->FindChild(L"volume")->GetHwnd();
  // The range goes in before the position, because a trackbar clamps a position to the range it
  // has at that moment.
  SendMessageW(volume, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
  SendMessageW(volume, TBM_SETPOS, TRUE, 40);
  // RDW_UPDATENOW paints before the call returns, so the values just set are on screen when the
  // picture is taken.
  RedrawWindow(dialog->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  gui.pump();
  EXPECT_EQ(s->GetSplitterPos(), 190);
  expect_golden(gui::png_of_window(dialog->m_hWnd), "splitter_before.png");

  // The press lands one pixel inside the bar, which starts at 190, and the drag keeps that grip:
  // releasing at 231 puts the bar at 231 - 1 = 230. The y of 100 has no effect on a vertical bar.
  // If the start offset changes, these points must move with it.
  gui.move(s->m_hWnd, 191, 100);
  gui.press(s->m_hWnd, 191, 100);
  gui.move(s->m_hWnd, 231, 100);
  gui.release(s->m_hWnd, 231, 100);
  EXPECT_EQ(s->GetSplitterPos(), 230);
  // The panes move their windows without redrawing them; the picture is taken after a full repaint.
  RedrawWindow(dialog->m_hWnd, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  gui.pump();
  // A mismatch in the first picture does not stop the test, so one run checks, or rewrites, both
  // goldens.
  expect_golden(gui::png_of_window(dialog->m_hWnd), "splitter_after.png");
}

}  // namespace
}  // namespace pls
