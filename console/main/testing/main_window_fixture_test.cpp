/*
 * Tests the main window fixture itself: start and quit over the bus, a question box from request
 * to answer, and rooms and notifications reaching their targets. Each test calls start() on its
 * own, which lets the first one set up the fake core's answers before the window asks for them.
 */
#include "console/main/testing/main_window_fixture_testutil.h"

#include <gtest/gtest.h>

#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/bus_codes.h"

namespace pls::testing {
namespace {

using fixture = main_window_fixture;

TEST_F(fixture, the_window_starts_on_the_bus_and_its_queries_reach_the_fake_core) {
  core.set_geometry(fake_core_module::geometry{10, 20, 1000, 600, 300});
  core.set_banner_hidden(true);
  ASSERT_TRUE(start());
  EXPECT_TRUE(::IsWindowVisible(window()));
  EXPECT_EQ(core.queries_of(QUERY_WINDOW_GEOMETRY).size(), 1u);
  EXPECT_EQ(core.queries_of(QUERY_HIDE_BANNER).size(), 1u);
  // The shell finds the main window on the bus, as the dialogs module does.
  EXPECT_EQ(shell.GetMainDialogWindow(), window());
  EXPECT_NE(room_tree(), nullptr);
  EXPECT_FALSE(dlg()->bindings().empty());

  quit();
  // The splitter position of 300 handed out at the start must have come back by the end of quit().
  // The core is a plain member of the fixture, so it can still be asked afterwards.
  ASSERT_TRUE(core.stored_geometry().has_value());
  EXPECT_EQ(core.stored_geometry()->splitter, 300);
}

TEST_F(fixture, a_question_of_the_window_opens_a_box_that_the_fixture_answers) {
  ASSERT_TRUE(start());
  shell.ShowDialog(4, 1014, window(), L"Save?");
  ASSERT_NE(question(1014), nullptr);
  // The box is modal: the main window stays disabled until the answer.
  EXPECT_FALSE(::IsWindowEnabled(window()));
  answer(1014, 2);
  EXPECT_EQ(question(1014), nullptr);
  EXPECT_TRUE(::IsWindowEnabled(window()));
  const auto answers = shell.of(MM_SIMPLE_DIALOG_CLOSED);
  ASSERT_EQ(answers.size(), 1u);
  // The closing message names the dialog in key 2 and the chosen answer in key 255.
  EXPECT_EQ(answers[0].bag.Get(2).GetInt(), 1014);
  EXPECT_EQ(answers[0].bag.Get(255).GetInt(), 2);
}

TEST_F(fixture, rooms_go_into_the_tree_and_an_injected_notification_reaches_every_module) {
  ASSERT_TRUE(start());
  add_room(session_kind_local, L"alpha", room_state_online);
  CTreeRoomsItem row;
  EXPECT_TRUE(room_tree()->GetRoom(session_kind_local, L"alpha", row));
  core.notify(3197, CParamBag());
  EXPECT_EQ(shell.of(3197).size(), 1u);
}

}  // namespace
}  // namespace pls::testing
