#include "console/main/dialogs/simple_dialogs_module.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

#include "console/gui/draw/window_dc.h"
#include "console/main/testing/dialogs_fixture_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/controls/button.h"

namespace pls {
namespace {

using testing::dialogs_fixture;
namespace names = simple_dlg_names;

std::set<int> open_ids(dialogs_fixture& f) {
  std::set<int> ids;
  for (int id = 0; id < 1100; ++id)
    if (f.module->FindDialog(id)) ids.insert(id);
  return ids;
}

// Shows a question with an automatic id; the id it got (-1 when no new box opened).
int show_automatic(dialogs_fixture& f) {
  const std::set<int> before = open_ids(f);
  f.show(3, -1);
  for (int id : open_ids(f))
    if (!before.count(id)) return id;
  return -1;
}

TEST_F(dialogs_fixture, automatic_ids_count_up_and_freed_ones_return_first_in_first_out) {
  for (int expected : {0, 1, 2, 3, 4}) EXPECT_EQ(show_automatic(*this), expected);
  command(module->FindDialogWindow(3), IDCANCEL);
  command(module->FindDialogWindow(1), IDCANCEL);
  EXPECT_EQ(module->free_ids(), (std::deque<int>{3, 1}));
  EXPECT_EQ(show_automatic(*this), 3);
  EXPECT_EQ(show_automatic(*this), 1);
  EXPECT_EQ(show_automatic(*this), 5);
}

TEST_F(dialogs_fixture, only_ids_below_1000_that_were_open_come_free) {
  for (int id : {999, 1000, 4711}) command(show(1, id), IDOK);
  EXPECT_EQ(module->free_ids(), (std::deque<int>{999}));
  // An answer for a box that was never open destroys nothing and frees nothing.
  HWND open = show(1, 5);
  for (int id : {7, -3, 998}) {
    CParamBag answer(MM_SIMPLE_DIALOG_CLOSED);
    answer.Set(CParamValue(2, static_cast<int32_t>(id)));
    shell.SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &answer);
  }
  EXPECT_EQ(module->free_ids(), (std::deque<int>{999}));
  EXPECT_TRUE(::IsWindow(open));
  EXPECT_EQ(show_automatic(*this), 999);
  EXPECT_EQ(show_automatic(*this), 0);
}

TEST_F(dialogs_fixture, a_request_for_an_open_id_answers_the_old_box_with_esc_first_and_the_id_stays_taken) {
  EXPECT_EQ(show_automatic(*this), 0);
  HWND old_box = module->FindDialogWindow(0);
  CParamBag again = request(3, 0, owner);
  again.Set(CParamValue(5, L"The second question"));
  HWND new_box = show(again);
  ASSERT_EQ(recorder.answers.size(), 1u);
  // A question's Esc answer is "no".
  EXPECT_EQ(last_answer().Get(2).GetInt(), 0);
  EXPECT_EQ(last_answer().Get(255).GetInt(), 2);
  EXPECT_FALSE(::IsWindow(old_box));
  ASSERT_TRUE(::IsWindow(new_box));
  EXPECT_EQ(module->FindDialogWindow(0), new_box);
  // The answer came before the new box was made.
  size_t answer_at = 0, second_show_at = 0;
  for (size_t i = 0; i < shell.messages().size(); ++i) {
    if (shell.messages()[i].code == MM_SIMPLE_DIALOG_CLOSED) answer_at = i;
    if (shell.messages()[i].code == MM_SHOW_SIMPLE_DIALOG) second_show_at = i;
  }
  EXPECT_LT(second_show_at, answer_at) << "the request is on the bus first";
  EXPECT_TRUE(module->free_ids().empty());
  EXPECT_FALSE(::IsWindowEnabled(owner));
  EXPECT_EQ(module->OwnerCount(owner), 1);
  // The next automatic id is another one: the live box keeps 0.
  EXPECT_EQ(show_automatic(*this), 1);
  EXPECT_TRUE(::IsWindow(new_box));
}

// Asks once for a new box of the same id when it hears an answer with the given answer code; stands before
// the dialogs module on the bus.
struct asks_again_on_answer : IGUIModule {
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message != bus_module_message || code != MM_SIMPLE_DIALOG_CLOSED || !bag || done ||
        bag->Get(255).GetInt() != on_answer)
      return 0;
    done = true;
    CParamBag again = dialogs_fixture::request(1, bag->Get(2).GetInt(), owner);
    again.Set(CParamValue(5, L"Asked again"));
    shell->SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &again);
    return 0;
  }
  testing::dialogs_shell* shell = nullptr;
  HWND owner = nullptr;
  int on_answer = 0;
  bool done = false;
};

TEST_F(dialogs_fixture, a_box_asked_for_again_while_the_old_answer_goes_round_survives_that_answer) {
  struct {
    const char* name;
    int answer_code;    // the answer the re-asking module reacts to
    bool by_take_over;  // the old box is answered by a new request for its id instead of a button
  } cases[] = {{"answered with OK", 1, false}, {"answered by a take-over's Esc", 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asks_again_on_answer again;
    again.shell = &shell;
    again.owner = owner;
    again.on_answer = c.answer_code;
    shell.modules = {&recorder, &again, module.get()};
    HWND old_box = show(1, 1005);
    ASSERT_TRUE(old_box);
    if (c.by_take_over)
      show(1, 1005, L"Taking over");
    else
      command(old_box, IDOK);
    ASSERT_TRUE(again.done);
    EXPECT_FALSE(::IsWindow(old_box));
    HWND new_box = module->FindDialogWindow(1005);
    ASSERT_TRUE(::IsWindow(new_box));
    EXPECT_FALSE(::IsWindowEnabled(owner));
    EXPECT_EQ(module->OwnerCount(owner), 1);
    // The new box still answers and gives its owner back.
    const size_t answers = recorder.answers.size();
    command(new_box, IDOK);
    ASSERT_EQ(recorder.answers.size(), answers + 1);
    EXPECT_FALSE(::IsWindow(new_box));
    EXPECT_TRUE(::IsWindowEnabled(owner));
    EXPECT_EQ(module->OwnerCount(owner), 0);
    shell.modules = {&recorder, module.get()};
  }
}

TEST_F(dialogs_fixture, a_box_whose_window_went_another_way_is_replaced_by_a_new_one_of_its_id) {
  HWND second_owner = gui::testing::create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
  CParamBag bag = request(1, 1020, second_owner);
  HWND first = show(bag);
  ASSERT_TRUE(first);
  // Owned windows go with their owner.
  ::DestroyWindow(second_owner);
  gui.advance(10);
  EXPECT_FALSE(::IsWindow(first));
  EXPECT_EQ(module->FindDialog(1020), nullptr);
  HWND second = show(1, 1020);
  ASSERT_TRUE(::IsWindow(second));
  EXPECT_EQ(module->FindDialogWindow(1020), second);
  command(second, IDOK);
  EXPECT_EQ(last_answer().Get(2).GetInt(), 1020);
  EXPECT_FALSE(::IsWindow(second));
}

TEST_F(dialogs_fixture, an_owner_with_two_boxes_is_enabled_when_both_answered) {
  HWND a = show(1, 1001), b = show(3, 1002);
  EXPECT_FALSE(::IsWindowEnabled(owner));
  EXPECT_EQ(module->OwnerCount(owner), 2);
  command(a, IDOK);
  EXPECT_FALSE(::IsWindowEnabled(owner));
  EXPECT_FALSE(recorder.answers.back().owner_enabled);
  command(b, IDOK);
  EXPECT_TRUE(::IsWindowEnabled(owner));
  EXPECT_TRUE(recorder.answers.back().owner_enabled);
  EXPECT_EQ(module->OwnerCount(owner), 0);
}

TEST_F(dialogs_fixture, hiding_keeps_boxes_and_owners_disabled_and_destroying_ends_them_without_answers) {
  HWND a = show(1, 1001), b = show(4, 1002);
  shell.SendMessage(bus_module_message, MM_HIDE_DIALOGS, nullptr);
  gui.pump();
  EXPECT_TRUE(::IsWindow(a) && ::IsWindow(b));
  EXPECT_FALSE(::IsWindowVisible(a) || ::IsWindowVisible(b));
  EXPECT_FALSE(::IsWindowEnabled(owner));
  EXPECT_EQ(module->dialog_count(), 2u);
  shell.SendMessage(bus_module_message, MM_DESTROY_DIALOGS, nullptr);
  gui.advance(10);
  EXPECT_FALSE(::IsWindow(a) || ::IsWindow(b));
  EXPECT_TRUE(::IsWindowEnabled(owner));
  EXPECT_EQ(module->dialog_count(), 0u);
  EXPECT_TRUE(recorder.answers.empty());
  EXPECT_TRUE(module->free_ids().empty());
  // Each closed box reached the action queue after its window went.
  EXPECT_EQ(shell.actions().size(), 2u);
}

TEST_F(dialogs_fixture, owner_zero_disables_nothing) {
  CParamBag bag = request(1, 1001, nullptr);
  HWND box = show(bag);
  ASSERT_TRUE(box);
  EXPECT_TRUE(::IsWindowEnabled(owner));
  EXPECT_EQ(module->OwnerCount(nullptr), 1);
  command(box, IDOK);
  EXPECT_EQ(module->OwnerCount(nullptr), 0);
  EXPECT_TRUE(::IsWindowEnabled(owner));
}

TEST_F(dialogs_fixture, the_default_owner_comes_from_an_init_with_key_1_and_the_main_window_codes_use_it) {
  // The main dialog is a child of the window that is to be disabled.
  HWND child_window = gui::testing::create_test_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, owner);
  shell.main_dialog = child_window;
  CParamBag plain(bus_init);
  shell.SendMessage(bus_init, 0, &plain);
  EXPECT_EQ(module->GetDefaultOwner(), nullptr);
  CParamBag init(bus_init);
  init.Set(CParamValue(1, static_cast<int32_t>(1)));
  shell.SendMessage(bus_init, 0, &init);
  EXPECT_EQ(module->GetDefaultOwner(), owner);
  shell.SendMessage(bus_module_message, MM_DISABLE_MAIN_WINDOW, nullptr);
  EXPECT_FALSE(::IsWindowEnabled(owner));
  CParamBag zero(MM_DISABLE_OWNER);
  zero.Set(CParamValue(1, static_cast<int32_t>(0)));
  shell.SendMessage(bus_module_message, MM_DISABLE_OWNER, &zero);
  EXPECT_EQ(module->OwnerCount(owner), 2);
  shell.SendMessage(bus_module_message, MM_ENABLE_MAIN_WINDOW, nullptr);
  EXPECT_FALSE(::IsWindowEnabled(owner));
  zero.SetCode(MM_ENABLE_OWNER);
  shell.SendMessage(bus_module_message, MM_ENABLE_OWNER, &zero);
  EXPECT_TRUE(::IsWindowEnabled(owner));
  // An extra enable of a window that has no count changes nothing.
  shell.SendMessage(bus_module_message, MM_ENABLE_MAIN_WINDOW, nullptr);
  EXPECT_TRUE(::IsWindowEnabled(owner));
}

// The box's picture as its window's surface holds it (frame, back buffer and child windows).
std::string picture_of(HWND box) {
  const std::optional<std::string> png = gui::png_of_window(box);
  return png ? *png : std::string();
}

// A box is laid out while it is made, filled and sized to its text, and drawn once it stands: it looks as
// the same box laid out afresh and painted again.
TEST_F(dialogs_fixture, a_shown_box_looks_as_the_same_box_laid_out_afresh) {
  const struct {
    int type;
    std::wstring text;
    bool check;
  } cases[] = {
      {1, L"Remove the room?", false},
      {3, L"A question long enough to wrap over more than one line of the box, word by word by word.", true},
      {5, L"Name the room", false},
      {102, L"", false},
  };
  int id = 40;
  for (const auto& c : cases) {
    CParamBag bag = request(c.type, ++id, owner);
    bag.Set(CParamValue(5, c.text));
    if (c.check) {
      bag.Set(CParamValue(17, 1));
      bag.Set(CParamValue(18, L"Do not ask again"));
    }
    HWND box = show(bag);
    ASSERT_TRUE(box) << c.type;
    const std::string shown = picture_of(box);
    EXPECT_FALSE(shown.empty()) << c.type;
    module->FindDialog(id)->Relayout();
    ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    gui.pump();
    EXPECT_EQ(shown, picture_of(box)) << c.type;
  }
}

TEST_F(dialogs_fixture, the_about_box_shows_its_own_description_and_opens_a_link_once) {
  CParamBag bag = request(102, 1017, owner);
  HWND box = show(bag);
  ASSERT_TRUE(box);
  CSimpleDlgBase* about = module->FindDialog(1017);
  ASSERT_NE(dynamic_cast<CSimpleDlg*>(about), nullptr);
  ASSERT_NE(about->FindChild(L"link_pelorin_blog_sd"), nullptr);
  // Its own layout: 360 by 120 and the icon where the description put it.
  RECT client{};
  ::GetClientRect(box, &client);
  EXPECT_EQ(client.right, 360);
  EXPECT_EQ(client.bottom, 120);
  EXPECT_EQ(about->FindChild(names::icon)->GetOffsets().left, 10);

  HWND link = about->FindChild(L"link_pelorin_blog_sd")->GetHwnd();
  ASSERT_TRUE(link);
  gui.click(link, 3, 3);
  ASSERT_EQ(shell.opened.size(), 1u);
  EXPECT_EQ(shell.opened[0], shell.GetSkinEngine()->GetText(L"tt_url_blog"));
  EXPECT_TRUE(::IsWindowVisible(box));
  for (int other : {126, 127}) command(box, other);
  EXPECT_TRUE(::IsWindowVisible(box));
  EXPECT_TRUE(recorder.answers.empty());
  command(box, IDCANCEL);
  EXPECT_EQ(last_answer().Get(255).GetInt(), 1);
  EXPECT_FALSE(::IsWindow(box));
}

// The opener refuses an address without its scheme, so each link opens its tooltip's address, not its label.
TEST_F(dialogs_fixture, each_about_link_opens_its_full_address_not_its_label) {
  const struct {
    const char* name;
    const wchar_t* link;
    const wchar_t* address;
  } links[] = {{"blog", L"link_pelorin_blog_sd", L"tt_url_blog"},
               {"help", L"link_pelorin_helpdesk_sd", L"tt_url_help"},
               {"home", L"link_pelorin_url_sd", L"tt_url_pelorin"}};
  HWND box = show(request(102, 1017, owner));
  ASSERT_TRUE(box);
  CSimpleDlgBase* about = module->FindDialog(1017);
  ASSERT_NE(about, nullptr);
  for (const auto& l : links) {
    SCOPED_TRACE(l.name);
    shell.opened.clear();
    IObjectTS* link = about->FindChild(l.link);
    ASSERT_TRUE(link && link->GetHwnd());
    gui.click(link->GetHwnd(), 3, 3);
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_EQ(shell.opened[0], shell.GetSkinEngine()->GetText(l.address));
    EXPECT_EQ(shell.opened[0].rfind(L"https://", 0), 0u);
  }
  EXPECT_TRUE(::IsWindowVisible(box));
}

}  // namespace
}  // namespace pls
