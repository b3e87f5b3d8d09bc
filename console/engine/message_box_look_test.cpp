/*
 * Checks how a message box's title and colours are drawn from a window description. The first test
 * puts the background fill behind other children, one with colours of its own, so a wrong pick
 * shows in the result. The second gives descriptions without a fill and compares with the plain
 * look.
 */
#include "console/engine/message_box_look.h"

#include <gtest/gtest.h>

#include "console/skin/description_format.h"
#include "console/skin/skin_template_parts.h"

namespace pls {
namespace {

namespace tpl = skin_template;

CParamBag main_window_with(const CParamBag& children) { return tpl::window(L"mainwindow", children, L"", {1000, 600}); }

TEST(message_box_look, the_main_windows_background_fill_gives_the_boxes_colours_and_the_title_stays) {
  CParamBag children(desc::code_list);
  CParamBag header = tpl::node(desc::code_img, L"up_bg", 0, rect32{}, 2);
  tpl::append(children, header);
  CParamBag other = tpl::node(desc::code_static, L"test_main", 0, rect32{}, 2);
  // Taking this static for the background would give 0x123456 instead of the fill's colour.
  tpl::set_static(other, tpl::static_look{L"x", 4, 0xFFFFFF, 0x123456});
  tpl::append(children, other);
  CParamBag bg = tpl::fill(0xF7F4F2);
  tpl::set_static(bg, tpl::static_look{L"", 0, 0x302010, 0xFFF7F4F2});
  tpl::append(children, bg);

  gui::message_box_look look = message_box_look_of(main_window_with(children), L"Pelorin Server");
  EXPECT_EQ(look.title, L"Pelorin Server");
  EXPECT_EQ(look.background, 0xF7F4F2u);  // the fill's top byte is dropped
  EXPECT_EQ(look.text, 0x302010u);
  EXPECT_EQ(look.button_face, RGB(255, 255, 255));
  // The low byte of a colour is red, so red starts from 0xF2; each channel is cut to three fifths,
  // as in 242 * 3 / 5 = 145.
  EXPECT_EQ(look.button_edge, RGB(0xF2 * 3 / 5, 0xF4 * 3 / 5, 0xF7 * 3 / 5));
}

TEST(message_box_look, without_a_background_fill_the_plain_colours_stay) {
  for (const CParamBag& window : {CParamBag(), main_window_with(CParamBag(desc::code_list))}) {
    gui::message_box_look look = message_box_look_of(window, L"Pelorin Server");
    gui::message_box_look plain = gui::plain_message_box_look();
    EXPECT_EQ(look.title, L"Pelorin Server");
    EXPECT_EQ(look.background, plain.background);
    EXPECT_EQ(look.button_face, plain.button_face);
  }
}

}  // namespace
}  // namespace pls
