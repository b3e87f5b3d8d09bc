/*
 * Builds the description of a tab strip and shows the real tab control made from it. The template
 * functions describe one tab, its close button and the side and list buttons, and tab_control
 * gathers them as children of one element. The fixture registers the pictures those descriptions
 * name, then make turns the description into a live dialog, after which add_tabs and command act
 * on the returned control and pump the messages that follow. Call make before either of them.
 */
#pragma once
// The tab tests' strip: a tab control of skinned tab buttons with a caption, an icon and a close button, the
// side and list buttons, and a fixture that shows it in a top-level dialog. Test thread only.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/gui/window/gui_driver_testutil.h"
#include "console/toolkit/selectors/tab_control.h"
#include "console/toolkit/testing/selectors_testutil.h"
#include "console/toolkit/testing/test_elements.h"

namespace pls::testing {

using gui::testing::gui_driver;
using gui::testing::message_spy;

inline CParamBag caption(const std::wstring& name) {
  return desc(element_text, name).align(0x3).offsets(6, 5, 70, 14).state(0x8 | 0x2).text(L"").colours(RGB(0, 0, 0), 0);
}

// Tabs are radio-like tab buttons with a caption and a "tab_icon" picture in each face.
inline desc tab_template() {
  desc b(element_button, L"tab_button");
  b.align(0x3).offsets(0, 0, 100, 24).state(0x8 | 0x2000 | 0x400);
  // Builds the four faces in the order n, o, p, d. The prefix picks the side: "c" with state "o"
  // gives "skin:co.png", one of the names add_face_pictures registers. Path and caption text are
  // left empty in the template; the tabs get theirs through AppendTab.
  auto faces = [](const wchar_t* prefix) {
    std::vector<std::vector<CParamBag>> list;
    for (const wchar_t* state : {L"n", L"o", L"p", L"d"})
      list.push_back({testing::picture_at(L"face", std::wstring(L"skin:") + prefix + state + L".png", 0, 0),
                      desc(element_picture, L"tab_icon").align(0x3).offsets(62, 6, 12, 12).state(0x8).path(L"")});
    return list;
  };
  testing::button_side(b, toolkit_keys::button_uncheck_side, caption(L"c"), CParamBag(), faces(L""));
  testing::button_side(b, toolkit_keys::button_check_side, caption(L"c"), CParamBag(), faces(L"c"));
  return b;
}

inline desc close_template() {
  desc b(element_button, L"close_tab_button");
  b.align(0x3).offsets(80, 4, 16, 16);
  // The fourth face reuses the first one's picture, so a test cannot tell those two states apart
  // by colour.
  const std::vector<std::vector<CParamBag>> faces = {{testing::picture_at(L"x", L"skin:xn.png", 0, 0)},
                                                     {testing::picture_at(L"x", L"skin:xo.png", 0, 0)},
                                                     {testing::picture_at(L"x", L"skin:xp.png", 0, 0)},
                                                     {testing::picture_at(L"x", L"skin:xn.png", 0, 0)}};
  testing::button_side(b, toolkit_keys::button_uncheck_side, CParamBag(), CParamBag(), faces);
  testing::button_side(b, toolkit_keys::button_check_side, CParamBag(), CParamBag(), faces);
  return b;
}

// A strip of 410 pixels: 350 for the tabs between the two side buttons once they show.
inline desc tab_control(int width = 410) {
  // The three buttons are 20 pixels wide each, so a strip of 410 leaves 410 - 3 * 20 = 350 for
  // tabs. The two aligned with 0x4 count x back from the right edge: 40 puts one at 370 to 390,
  // and 20 puts the list button at 390 to 410.
  desc side_left = testing::face_button(L"left_tab_button", tab_left_id, 0, 0, 0, 20, 24);
  desc side_right = testing::face_button(L"right_tab_button", tab_right_id, 0, 40, 0, 20, 24);
  side_right.align(0x4 | 0x2);
  desc list = testing::face_button(L"down_tab_button", tab_list_id, 0, 20, 0, 20, 24);
  list.align(0x4 | 0x2);
  return desc(element_tab_control, L"tabs")
      .align(0x3)
      .offsets(10, 10, width, 24)
      .state(0x8)
      .children({side_left, tab_template(), side_right, close_template(), list});
}

struct tab_fixture : ::testing::Test {
  tab_fixture() {
    // The factory has to be in place before make builds a dialog, since the dialog is given no
    // creator of its own.
    testing::use_test_factory();
    testing::add_face_pictures(images, 100, 24);
    images.add(L"skin:xn.png", 16, 16, RGB(180, 60, 60));
    images.add(L"skin:xo.png", 16, 16, RGB(250, 90, 90));
    images.add(L"skin:xp.png", 16, 16, RGB(120, 20, 20));
    images.add(L"skin:icon.png", 12, 12, RGB(30, 120, 30));
  }
  CTabCtrlExTS* make(int width = 410) {
    // A second call builds the new dialog first and then destroys the old one, so control pointers
    // from the earlier call must not be used afterwards.
    dialog = testing::make_top_dialog(&engine, testing::top_window(500, 120, {tab_control(width)}));
    gui.pump();
    // Null when no child named "tabs" exists or when it is another type.
    return dynamic_cast<CTabCtrlExTS*>(dialog->FindChild(L"tabs"));
  }
  void add_tabs(CTabCtrlExTS* tabs, int n) {
    // Numbering restarts at 1 on each call: n = 3 gives t1 to t3, and a second call repeats those
    // names.
    for (int i = 1; i <= n; ++i)
      tabs->AppendTab(L"t" + std::to_wstring(i), L"Tab " + std::to_wstring(i), L"skin:icon.png");
    gui.pump();
  }
  IObjectTS* side(CTabCtrlExTS* tabs, const wchar_t* name) { return tabs->FindChild(name); }
  void command(CTabCtrlExTS* tabs, int id) {
    ::SendMessageW(tabs->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    gui.pump();
  }
  gui_driver gui;
  // Order matters from here on: the engine holds pointers to the pictures and the loop, and the
  // dialog uses the engine. Members die in reverse order, so the dialog goes first and the
  // pictures outlive both.
  testing::test_image_engine images;
  CMessageLoop loop;
  testing::modal_engine engine{&images, &loop};
  std::unique_ptr<CBaseDlgTS> dialog;
};

}  // namespace pls::testing
