/*
 * Drives the simple dialogs from request to answer and checks what the user sees and what comes
 * back. Most cases fill a request bag by numeric keys, show it through the shared fixture, look up
 * the box's elements by box id and element name, then act on the box and read the last answer
 * heard on the bus. The recorder also notes the state of the owner and the box at the moment an
 * answer arrives, so the order of closing can be checked afterwards. Box ids differ between boxes
 * that are open together, since elements are found by id. The last case needs no box and tests the
 * static geometry helpers on a plain window.
 */
#include "console/main/dialogs/simple_dlg.h"

#include <gtest/gtest.h>

#include <sstream>

#include "console/main/testing/dialogs_fixture_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"

namespace pls {
namespace {

using testing::dialogs_fixture;
namespace names = simple_dlg_names;

constexpr int none = -100;  // the way out does not exist for the type (the button is hidden)

// Walks a table of box types against the ways out of a box. Each pair gets a new box, because one
// answer ends the box. The table gives 35 boxes, with ids 1001 to 1035.
TEST_F(dialogs_fixture, each_way_out_of_each_type_answers_its_code_with_the_owner_already_enabled) {
  const struct {
    int type;
    // The columns run in the order button 1, 2, 3, Enter, Esc, close box. Type 3, for example,
    // answers 2 for Esc and the close box, the same as its second button, while type 4 answers 0
    // there, the same as its third.
    int button1, button2, button3, enter, esc, close_box;
  } cases[] = {
      {1, 1, none, none, 1, 0, 0}, {2, 1, none, none, 1, 0, 0}, {3, 1, 2, none, 1, 2, 2}, {4, 1, 2, 0, 1, 0, 0},
      {5, 1, 0, none, 1, 0, 0},    {6, 1, 0, none, 1, 0, 0},    {7, 11, 12, 13, 1, 0, 0},
  };
  int id = 1000;
  for (const auto& c : cases) {
    const struct {
      const char* way;
      int expected;
      std::function<void(HWND)> answer;
    } ways[] = {
        {"button 1", c.button1, [&](HWND box) { command(box, names::button1_id); }},
        {"button 2", c.button2, [&](HWND box) { command(box, names::button2_id); }},
        {"button 3", c.button3, [&](HWND box) { command(box, names::button3_id); }},
        {"Enter", c.enter, [&](HWND box) { command(box, IDOK); }},
        {"Esc", c.esc, [&](HWND box) { command(box, IDCANCEL); }},
        {"close box", c.close_box,
         [&](HWND box) {
           ::SendMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
           // Runs whatever the close request left in the message queue, so that the answer has
           // been heard and the window is gone before the checks below.
           gui.pump();
         }},
    };
    for (const auto& w : ways) {
      if (w.expected == none) continue;
      SCOPED_TRACE(std::to_string(c.type) + " " + w.way);
      HWND box = show(c.type, ++id);
      ASSERT_TRUE(box);
      EXPECT_TRUE(::IsWindowVisible(box));
      EXPECT_FALSE(::IsWindowEnabled(owner));
      // The recorder keeps the answers of all earlier rounds, so the check is for exactly one
      // more, not for a total of one.
      const size_t before = recorder.answers.size();
      w.answer(box);
      // Must stop the test on failure: with no new answer, back() would read an earlier round's
      // answer, or an empty list in the first round.
      ASSERT_EQ(recorder.answers.size(), before + 1);
      const auto& heard = recorder.answers.back();
      // Keys of the answer: 255 is the answer code, 1 the type, 2 the box id and 3 the owner's
      // handle as an unsigned id.
      EXPECT_EQ(heard.answer.Get(255).GetInt(), w.expected);
      EXPECT_EQ(heard.answer.Get(1).GetInt(), c.type);
      EXPECT_EQ(heard.answer.Get(2).GetInt(), id);
      EXPECT_EQ(heard.answer.Get(3).GetUInt(), gui::id_from_handle(owner));
      // The owner is enabled before the answer goes out; the box is hidden, not yet destroyed.
      EXPECT_TRUE(heard.owner_enabled);
      // These flags were recorded while the answer was being delivered. The IsWindow check after
      // them looks at the present, when the box must be gone, so together they fix the order:
      // hide, answer, destroy.
      EXPECT_TRUE(heard.box_window_alive);
      EXPECT_FALSE(heard.box_visible);
      EXPECT_FALSE(::IsWindow(box));
      EXPECT_TRUE(::IsWindowEnabled(owner));
    }
  }
}

// The click goes to the button's own window, so this also covers the way from the control to the
// box, with the result the type 4 row of the table gives for button 3.
TEST_F(dialogs_fixture, a_real_click_on_the_third_button_cancels_a_type_4_question) {
  HWND box = show(4, 1001, L"Save the changes?");
  auto* button3 = dynamic_cast<CButtonTS*>(child(1001, names::button3));
  // Tests the window handle as well as the element, since an element can exist without a window
  // and the click needs one.
  ASSERT_TRUE(button3 && button3->m_hWnd);
  EXPECT_EQ(button3->GetCaption(FALSE)->GetText(), L"Cancel");
  gui.click(button3->m_hWnd, 5, 5);
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_EQ(last_answer().Get(255).GetInt(), 0);
  EXPECT_FALSE(::IsWindow(box));
}

TEST_F(dialogs_fixture, a_caption_for_button_1_shows_on_the_only_button_of_a_warning_and_answers_1) {
  CParamBag bag = request(1, 1002, owner);
  bag.Set(CParamValue(5, L"The server stopped."));
  // Key 10 replaces the caption of button 1 and must leave its answer code at 1.
  bag.Set(CParamValue(10, L"Close"));
  HWND box = show(bag);
  auto* button1 = dynamic_cast<CButtonTS*>(child(1002, names::button1));
  ASSERT_TRUE(button1);
  EXPECT_EQ(button1->GetCaption(FALSE)->GetText(), L"Close");
  EXPECT_TRUE(::IsWindowVisible(button1->m_hWnd));
  // Every element of the description can still be found in the box; the ones a warning does not
  // use are switched off by their show flag, not removed.
  for (const wchar_t* hidden : {names::button2, names::button3, names::edit, names::combo, names::label, names::check})
    EXPECT_FALSE(child(1002, hidden)->GetShowFlag()) << hidden;
  command(box, names::button1_id);
  EXPECT_EQ(last_answer().Get(255).GetInt(), 1);
}

TEST_F(dialogs_fixture, a_box_without_a_caption_carries_the_programs_title_and_a_given_caption_wins) {
  CParamBag plain = request(2, 1003, owner);
  plain.Set(CParamValue(5, L"Quit the console?"));
  HWND box = show(plain);
  wchar_t title[128]{};
  ::GetWindowTextW(box, title, 128);
  EXPECT_EQ(std::wstring(title), L"Pelorin Server");
  command(box, names::button2_id);

  CParamBag titled = request(1, 1004, owner);
  // Key 4 is the box's caption; the first request leaves it out and so falls back to the default
  // title.
  titled.Set(CParamValue(4, L"Certificate"));
  titled.Set(CParamValue(5, L"Saved."));
  box = show(titled);
  ::GetWindowTextW(box, title, 128);
  EXPECT_EQ(std::wstring(title), L"Certificate");
  command(box, names::button1_id);
}

TEST_F(dialogs_fixture, the_check_box_shows_its_caption_and_state_and_answers_what_the_user_left) {
  CParamBag bag = request(3, 1003, owner);
  bag.Set(CParamValue(5, L"Remove the room?"));
  // In the request key 17 asks for the check box, 18 is its caption and 19 its first state. In the
  // answer key 17 carries the state the user left.
  bag.Set(CParamValue(17, static_cast<int32_t>(1)));
  bag.Set(CParamValue(18, L"Do not ask again"));
  bag.Set(CParamValue(19, static_cast<int32_t>(1)));
  HWND box = show(bag);
  auto* check = dynamic_cast<CButtonTS*>(child(1003, names::check));
  ASSERT_TRUE(check && check->m_hWnd);
  EXPECT_TRUE(::IsWindowVisible(check->m_hWnd));
  EXPECT_TRUE(check->GetCheck());
  EXPECT_EQ(check->GetCaption(FALSE)->GetText(), L"Do not ask again");
  // The caption is read with both arguments, because the wording must be the same whichever of the
  // two is shown.
  EXPECT_EQ(check->GetCaption(TRUE)->GetText(), L"Do not ask again");
  // The box starts checked by key 19, so one click clears it and the answer below must be 0.
  gui.click(check->m_hWnd, 5, 5);
  EXPECT_FALSE(check->GetCheck());
  ASSERT_TRUE(recorder.answers.empty()) << "the check box does not close the box";
  command(box, names::button1_id);
  EXPECT_EQ(last_answer().Get(17).GetInt(), 0);

  // Checked and left so; and without key 17 the check box is hidden and answers 0.
  bag.Set(CParamValue(2, static_cast<int32_t>(1004)));
  command(show(bag), names::button1_id);
  EXPECT_EQ(last_answer().Get(17).GetInt(), 1);
  // Key 19 is still 1 in the bag, so the 0 answered below shows that a box without key 17 ignores
  // the first state.
  bag.Remove(17);
  box = show(bag);
  EXPECT_FALSE(child(1004, names::check)->GetShowFlag());
  command(box, names::button1_id);
  EXPECT_EQ(last_answer().Get(17).GetInt(), 0);
  // Four bytes show that the answer really holds a 32-bit zero and not an empty value.
  EXPECT_EQ(last_answer().Get(17).GetLength(), 4u);
}

TEST_F(dialogs_fixture, the_attached_bag_comes_back_byte_for_byte) {
  CParamBag attached(77);
  attached.Set(CParamValue(1, L"lobby"));
  attached.Set(CParamValue(2, static_cast<int32_t>(-5)));
  // The length 3 is given because the data starts with a zero byte; built from the literal alone,
  // the string would be empty. The bytes check that the attached bag is not treated as text on its
  // way.
  attached.Set(CParamValue(9, std::string("\0\x01\xff", 3)));
  CParamBag bag = request(3, 1005, owner);
  bag.Set(CParamValue(254, attached.Serialize()));
  // Leaves by button 2, so the attached bag has to come back with a refusal too, not just with a
  // yes.
  command(show(bag), names::button2_id);
  EXPECT_EQ(last_answer().Get(254).GetBytes(), attached.Serialize());

  // Without one, or with bytes that are no bag, the answer carries an empty bag.
  for (const std::string& given : {std::string(), std::string("xy")}) {
    CParamBag plain = request(3, 1006, owner);
    if (!given.empty()) plain.Set(CParamValue(254, given));
    command(show(plain), names::button1_id);
    EXPECT_EQ(last_answer().Get(254).GetBytes(), CParamBag().Serialize());
  }
}

TEST_F(dialogs_fixture, a_picture_that_does_not_exist_hides_the_icon_and_takes_no_room) {
  CParamBag bag = request(1, 1007, owner);
  bag.Set(CParamValue(5, L"Short text"));
  show(bag);
  auto* icon = dynamic_cast<CPictureTS*>(child(1007, names::icon));
  auto* text = dynamic_cast<CTextTS*>(child(1007, names::text));
  ASSERT_TRUE(icon && text);
  EXPECT_TRUE(icon->GetShowFlag());
  EXPECT_FALSE(icon->GetPath().empty()) << "a warning gets the warning icon";
  // 10 for the margin and 10 for the gap: a left edge beyond 20 means the icon's width was counted
  // as well.
  EXPECT_GT(text->GetOffsets().left, 10 + 10);

  // A new id, since box 1007 has not been answered and is still open.
  bag.Set(CParamValue(2, static_cast<int32_t>(1008)));
  bag.Set(CParamValue(7, L"skin:base\\no_such_picture.png"));
  show(bag);
  icon = dynamic_cast<CPictureTS*>(child(1008, names::icon));
  text = dynamic_cast<CTextTS*>(child(1008, names::text));
  EXPECT_FALSE(icon->GetShowFlag());
  // The text column starts at the margin; the box is as wide as the text or the button row.
  EXPECT_EQ(text->GetOffsets().left, 10 + (text->GetOffsets().right - text->GetOffsets().right) / 2);
  RECT client{};
  ::GetClientRect(module->FindDialogWindow(1008), &client);
  auto* button = child(1008, names::button1);
  // The text has 10 characters counted at 7 each, so 70; the wider of that and the single button
  // sets the width, plus a margin of 10 on both sides. If the text wins, the client area is 90
  // wide.
  EXPECT_EQ(client.right, std::max<LONG>(10 * 7, button->GetOffsets().right) + 20);
}

TEST_F(dialogs_fixture, input_boxes_take_focus_and_text_and_answer_what_they_hold) {
  // Type 5: the edit box, focused by key 13; its text is the answer.
  CParamBag bag = request(5, 1009, owner);
  bag.Set(CParamValue(6, L"Room name:"));
  bag.Set(CParamValue(8, L"lobby"));
  bag.Set(CParamValue(13, L"edit_sd"));
  // Key 9 is the width of the input box; the element's right offset holds a width, which is why it
  // is compared with 300 below.
  bag.Set(CParamValue(9, static_cast<int32_t>(300)));
  HWND box = show(bag);
  auto* edit = dynamic_cast<CEditTS*>(child(1009, names::edit));
  ASSERT_TRUE(edit && edit->m_hWnd);
  EXPECT_EQ(::GetFocus(), edit->m_hWnd);
  EXPECT_EQ(edit->GetText(), L"lobby");
  EXPECT_EQ(edit->GetOffsets().right, 300);
  RECT client{};
  ::GetClientRect(box, &client);
  // Two buttons of equal width with a gap of 10 between them.
  const int row = 2 * child(1009, names::button1)->GetOffsets().right + 10;
  // The icon element keeps its room in an input box even without a picture.
  EXPECT_EQ(client.right, std::max(32 + 10 + 300, row) + 20);
  EXPECT_FALSE(child(1009, names::text)->GetShowFlag());
  EXPECT_FALSE(child(1009, names::combo)->GetShowFlag());
  EXPECT_EQ(dynamic_cast<CTextTS*>(child(1009, names::label))->GetText(), L"Room name:");
  // Moves the caret behind the text already there, so that the typed character is appended and
  // "lobby" becomes "lobby2".
  gui.key(VK_END);
  gui.type(L"2");
  command(box, names::button1_id);
  EXPECT_EQ(last_answer().Get(8).GetWString(), L"lobby2");
  EXPECT_EQ(last_answer().Get(255).GetInt(), 1);

  // Type 6: the combo box's text.
  bag = request(6, 1010, owner);
  bag.Set(CParamValue(8, L"second"));
  box = show(bag);
  EXPECT_FALSE(child(1010, names::edit)->GetShowFlag());
  command(box, names::button1_id);
  EXPECT_EQ(last_answer().Get(8).GetWString(), L"second");

  // Type 1: the hidden edit box's text, which is the request's key 8.
  bag = request(1, 1011, owner);
  bag.Set(CParamValue(8, L"kept"));
  // A warning shows no input, yet key 8 must survive the round trip, so a caller gets its text
  // back from any of the types tried here.
  command(show(bag), IDOK);
  EXPECT_EQ(last_answer().Get(8).GetWString(), L"kept");
}

TEST_F(dialogs_fixture, a_box_without_a_named_focus_gives_the_keyboard_to_its_input_or_first_button) {
  const struct {
    int type;
    const wchar_t* focus;  // key 13, or null
    const wchar_t* focused;
  } cases[] = {
      {3, nullptr, names::button1}, {4, nullptr, names::button1},        {1, nullptr, names::button1},
      {5, nullptr, names::edit},    {3, names::button2, names::button2}, {6, nullptr, names::combo},
  };
  int id = 1200;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "type " << c.type);
    // The keyboard was elsewhere before the box came.
    ::SetFocus(owner);
    CParamBag bag = request(c.type, ++id, owner);
    bag.Set(CParamValue(5, L"Remove the room?"));
    // Without key 13 the box chooses for itself; the row with button 2 checks that a named element
    // wins over that choice.
    if (c.focus) bag.Set(CParamValue(13, c.focus));
    HWND box = show(bag);
    ASSERT_TRUE(box);
    IObjectTS* expected = child(id, c.focused);
    ASSERT_TRUE(expected && expected->GetHwnd());
    const HWND focus = ::GetFocus();
    // A combo box may hand the focus to a window inside it, so a child of the expected control
    // counts too.
    EXPECT_TRUE(focus == expected->GetHwnd() || ::IsChild(expected->GetHwnd(), focus));
    // Closing the box enables the owner again. The next round needs that, because SetFocus fails
    // on a disabled window.
    command(box, IDCANCEL);
  }
}

TEST_F(dialogs_fixture, a_link_in_the_text_is_announced_and_the_box_stays_open) {
  HWND box = show(2, 1012, L"See <a>the help pages</a> for more.");
  // Sends the text element's id as a command, which is how a link in the text reports to the box.
  command(box, names::text_id);
  const auto links = shell.of(MM_SIMPLE_DIALOG_LINK);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0].bag.GetCode(), MM_SIMPLE_DIALOG_LINK);
  EXPECT_EQ(links[0].bag.Get(1).GetInt(), 2);
  EXPECT_EQ(links[0].bag.Get(2).GetInt(), 1012);
  EXPECT_TRUE(::IsWindowVisible(box));
  // A link is announced by its own message with the box's type and id, and must not count as an
  // answer.
  EXPECT_TRUE(recorder.answers.empty());
}

// Splits at line feeds and keeps empty lines between them: "a\n\nb" gives three lines. A line feed
// at the very end adds no empty last line, and an empty text gives none.
std::vector<std::wstring> lines_of(const std::wstring& text) {
  std::vector<std::wstring> out;
  std::wstringstream in(text);
  for (std::wstring line; std::getline(in, line, L'\n');) out.push_back(line);
  return out;
}

TEST_F(dialogs_fixture, a_long_text_is_wrapped_within_the_limit_and_the_box_stays_on_its_owner) {
  std::wstring text;
  // Makes 410 characters, or 2870 wide at 7 each, far beyond one line, so the wrapping has to
  // break it several times.
  for (int i = 0; i < 60; ++i) text += L"word" + std::to_wstring(i) + L" ";
  text += L"\nsecond paragraph";
  HWND box = show(1, 1013, text);
  auto* element = dynamic_cast<CTextTS*>(child(1013, names::text));
  ASSERT_TRUE(element);
  const std::vector<std::wstring> lines = lines_of(element->GetText());
  ASSERT_GE(lines.size(), 3u);
  // The line feed in the given text must stay a break of its own, with the last paragraph not
  // joined to the words before it.
  EXPECT_EQ(lines.back(), L"second paragraph");
  // The limit is 570 less 32, so 538. At 7 a character a line can hold 76 characters (532), and 77
  // (539) would be too many.
  for (const std::wstring& line : lines) EXPECT_LE(static_cast<int>(line.size()) * 7, 570 - 32);
  // Centred on the owner (200, 100, 600 x 400).
  RECT r{};
  ::GetWindowRect(box, &r);
  // The owner's centre is 200 + 600 / 2 = 500 across and 100 + 400 / 2 = 300 down. The tolerance
  // of 1 allows for halving an odd size.
  EXPECT_NEAR((r.left + r.right) / 2, 500, 1);
  EXPECT_NEAR((r.top + r.bottom) / 2, 300, 1);
}

TEST_F(dialogs_fixture, boxes_are_placed_inside_the_work_area) {
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // No owner: the top-left corner.
  CParamBag bag = request(1, 1014, nullptr);
  bag.Set(CParamValue(5, L"No owner"));
  RECT r{};
  ::GetWindowRect(show(bag), &r);
  // Compared with the work area and not with 0, since a taskbar at the left or top moves its
  // corner.
  EXPECT_EQ(r.left, work.left);
  EXPECT_EQ(r.top, work.top);
  // An owner at the right edge: pushed left to end at the work area's edge.
  ::SetWindowPos(owner, nullptr, work.right - 100, 300, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  ::GetWindowRect(show(1, 1015, L"At the edge"), &r);
  // The owner's centre lies 100 beyond the work area's right edge, so a box merely centred on it
  // would end off the screen.
  EXPECT_EQ(r.right, work.right);
  // A word longer than the screen: the box is cut to the work area.
  ::GetWindowRect(show(1, 1016, std::wstring(400, L'x')), &r);
  EXPECT_GE(r.left, work.left);
  EXPECT_LE(r.right, work.right);
  EXPECT_EQ(r.right - r.left, std::min<LONG>(work.right - work.left, r.right - r.left));
}

TEST(simple_dlg_geometry, the_client_rectangle_of_a_minimised_window_comes_from_its_restored_size) {
  gui::testing::gui_driver gui;
  HWND window = gui::testing::create_test_window(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 500, 300);
  const std::optional<RECT> normal = CSimpleDlgBase::GetNormalWindowRect(window);
  ASSERT_TRUE(normal);
  EXPECT_EQ(normal->right - normal->left, 500);
  RECT client{};
  ::GetClientRect(window, &client);
  // While the window is not minimised the helper must agree with the system's own client
  // rectangle.
  EXPECT_EQ(CSimpleDlgBase::GetClientRectangle(window)->right, client.right);
  ::ShowWindow(window, SW_MINIMIZE);
  gui.pump();
  // Makes sure the window really is minimised; otherwise the checks below would pass through the
  // ordinary case and prove nothing about the calculation.
  ASSERT_TRUE(::IsIconic(window));
  const std::optional<RECT> minimised = CSimpleDlgBase::GetClientRectangle(window);
  ASSERT_TRUE(minimised);
  EXPECT_EQ(minimised->left, 0);
  // The restored width less the frame on both sides: with a frame of 4, 500 becomes 492.
  EXPECT_EQ(minimised->right, 500 - 2 * ::GetSystemMetrics(SM_CXFRAME));
  // The height loses the caption as well as both frames: with a caption of 23 and a frame of 4,
  // 300 becomes 269.
  EXPECT_EQ(minimised->bottom, 300 - ::GetSystemMetrics(SM_CYCAPTION) - 2 * ::GetSystemMetrics(SM_CYFRAME));
  EXPECT_FALSE(CSimpleDlgBase::GetClientRectangle(nullptr));
  EXPECT_FALSE(CSimpleDlgBase::GetNormalWindowRect(nullptr));
  ::DestroyWindow(window);
  // The handle is not null but its window is gone, which must give nothing, just as null does.
  EXPECT_FALSE(CSimpleDlgBase::GetClientRectangle(window));
}

}  // namespace
}  // namespace pls
