/*
 * Drives the remote access page through its window's controls while a scripted core answers its
 * requests. A test first sets the server state the core will answer, then applies the page's
 * states, shows the page or presses a control, and reads the result back from the controls. The
 * answer has to be in place first, because the page asks for the state while it applies its states
 * and again when the web box is clicked. The larger tests cover the web console's address text,
 * the list of allowed addresses, the keyboard walk and the reset of the address field between
 * sessions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <fstream>
#include <string>
#include <vector>

#include "console/core/server_data_bags.h"
#include "console/gui/base/text_codec.h"
#include "console/gui/controls/win_commctrl.h"
#include "console/main/testing/list_pages_fixture_testutil.h"
#include "console/main/window/list_texts.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"
#include "platform/testutil.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

// The page keeps its control names in an unnamed namespace of its own, so these copies must be
// changed together with them.
constexpr const wchar_t* remote_check = L"remote_access_enable_remote_access_chek";
constexpr const wchar_t* user_edit = L"remote_access_user_name_edit";
constexpr const wchar_t* password_edit = L"remote_access_password_web_interface_edit";
constexpr const wchar_t* retype_edit = L"remote_access_retype_password_web_interface_edit";
constexpr const wchar_t* list = L"remote_access_allow_ip_list_list";
constexpr const wchar_t* address_field = L"remote_access_ip_address_web_interface_ipaddress";
constexpr const wchar_t* add_button = L"remote_access_add_web_interface_button";
constexpr const wchar_t* remove_button = L"remote_access_remove_web_interface_button";
constexpr const wchar_t* replace_button = L"remote_access_replace_web_interface_button";
constexpr const wchar_t* certificate_button = L"remote_access_generate_certificate_button";
constexpr const wchar_t* web_check = L"web_interface_enable_web_interface_chek";
constexpr const wchar_t* web_port = L"web_interface_port_edit";

// Helpers that go through the same controls a user does, so the page's own handlers run. A later
// server_state call takes the place of the earlier answer, which lets one test step through
// several states.
struct remote_access : testing::list_pages_fixture {
  // The server state the core module answers: SSL state and flags.
  void server_state(uint8_t ssl, int32_t flags) {
    CParamBag answer;
    answer.Set(CParamValue(server_state_key::ssl_state, ssl));
    answer.Set(CParamValue(server_state_key::flags, flags));
    core.answer(REQ_GET_SERVER_STATE, answer);
  }
  bool shown(const wchar_t* name) {
    // A name that finds no control fails the test here; otherwise an EXPECT_FALSE on a misspelt
    // name would pass.
    IObjectTS* c = child(name);
    EXPECT_NE(c, nullptr);
    return c && c->GetShowFlag();
  }
  // The address is a number with its first part in the highest byte: 0x0A000001 is 10.0.0.1.
  void add(uint32_t address) {
    set_address(address_field, address);
    press(add_button);
  }
};

TEST_F(remote_access, the_states_follow_the_remote_switch_the_ssl_state_and_the_web_flag) {
  // SSL state 1 is the usable certificate, and 0x10 is the flag that brings up the web group.
  server_state(1, 0x10);
  dlg()->ApplyRemoteAccessStates();
  const auto asked = core.requests_of(REQ_GET_SERVER_STATE);
  // One request serves the whole pass: the guidance is built from the bag already fetched, not
  // from a second question to the core.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].bag.Get(1).GetInt(), session_id);
  // The remote box is not ticked, so the login fields are disabled although the address list's Add
  // button is not.
  for (const wchar_t* name : {user_edit, password_edit, retype_edit}) EXPECT_FALSE(enabled(name));
  EXPECT_TRUE(enabled(add_button));
  // Remove and Replace act on a selected row, so they stay disabled until the list reports a
  // selection.
  EXPECT_FALSE(enabled(remove_button));
  EXPECT_FALSE(enabled(replace_button));
  EXPECT_TRUE(shown(L"web_interface_bar"));
  EXPECT_TRUE(shown(L"remote_access_result_green_static"));
  EXPECT_FALSE(shown(L"remote_access_result_red_static"));
  EXPECT_TRUE(shown(certificate_button));
  EXPECT_TRUE(enabled(certificate_button));
  // The web box is not ticked: the port can't be edited, and the guidance says how to switch the
  // console on instead of giving an address.
  EXPECT_FALSE(enabled(web_port));
  EXPECT_EQ(dlg()->Find<CTextTS>(L"web_interface_result_gray_static")->GetText(),
            dlg()->engine()->GetSkinEngine()->GetText(L"web_console_off_text"));

  // Every state other than 1 counts as no usable certificate, so exactly one of the two result
  // texts is visible each time.
  for (uint8_t ssl : {2, 3, 4}) {
    server_state(ssl, 0);
    dlg()->ApplyRemoteAccessStates();
    EXPECT_TRUE(shown(L"remote_access_result_red_static")) << int{ssl};
    EXPECT_FALSE(shown(L"remote_access_result_green_static"));
    EXPECT_FALSE(shown(L"web_interface_bar")) << "no web group without the flag";
  }
  // The flag is needed again because the guidance is rewritten only while the web group is shown.
  // The web box is still not ticked, so this also proves that a missing certificate is reported
  // ahead of a switched-off console.
  server_state(3, 0x10);
  dlg()->ApplyRemoteAccessStates();
  EXPECT_EQ(dlg()->Find<CTextTS>(L"web_interface_result_gray_static")->GetText(),
            dlg()->engine()->GetSkinEngine()->GetText(L"to_generate_new_ssl_certificate_text"));
}

// With a usable certificate and the web interface ticked the web group tells the secure address of the web
// console: the address the server answers on (the one connected to, the one its settings bind it to, else the
// loopback name) and the port the console answers on, else the one the page sets; "from another computer" only
// where the server takes connections from one and lets one in (its allowed addresses name one).
TEST_F(remote_access, the_web_guidance_gives_the_secure_address_with_the_real_port) {
  temp_folder profile;
  // The expected texts are spelled out here, so a change of the wording shown on the page fails
  // the test. The first placeholder takes host and port together, the second the port alone.
  const std::wstring elsewhere =
      L"Web management console: open https://%s/ in a web browser. From another computer use the server's network "
      L"name, for example https://server.example.com:%s/";
  const std::wstring this_computer =
      L"Web management console: open https://%s/ in a web browser on the server's computer. Other computers are not "
      L"let in.";
  const std::wstring switched_off =
      L"Tick Enable web interface and apply to open the web management console in a web browser.";
  const std::wstring no_certificate =
      L"Please generate new SSL certificate to access Pelorin Server web management console.";
  struct row {
    const char* name;
    // The kind decides where the host comes from: the connection's address for a remote server,
    // the settings file for a local one.
    int kind;
    const wchar_t* address;
    bool web_on;
    // An empty string and null are different cases. With an empty one the file exists without an
    // interface line, which means every address. With null the interface is unknown, so the page
    // still says localhost but does not promise access from other computers.
    const char* interface_line;  // the local server's settings file holds it; null: its folder is not known
    uint8_t web_state;
    uint16_t web_port;
    // Used only while the web state is not 1 (listening) and the field is not empty; otherwise the
    // port in the server state wins.
    const wchar_t* port_edit;
    const std::wstring* text;
    const wchar_t* host_and_port;
    // The last two fields default to a usable certificate and one address of another computer, so
    // a row names them only when they are what it tests.
    uint8_t ssl = 1;
    const wchar_t* allowed = L"10.0.0.9";  // the allowed addresses the page lists
  };
  const row rows[] = {
      {"listening, every address", session_kind_local, L"", true, "", 1, 8443, L"9000", &elsewhere, L"localhost:8443"},
      {"the page's port until it listens", session_kind_local, L"", true, "interface=\n", 3, 0, L"8080", &elsewhere,
       L"localhost:8080"},
      {"the state's port with no page port, on the server's one address", session_kind_local, L"", true,
       "interface=10.1.2.3\n", 2, 8081, L"", &elsewhere, L"10.1.2.3:8081"},
      {"loopback only", session_kind_local, L"", true, "interface=127.0.0.1\n", 1, 8443, L"8443", &this_computer,
       L"127.0.0.1:8443"},
      {"another loopback address", session_kind_local, L"", true, "interface = 127.5.6.7\n", 1, 8443, L"8443",
       &this_computer, L"127.5.6.7:8443"},
      {"a local server that does not name its folder", session_kind_local, L"", true, nullptr, 1, 8443, L"8443",
       &this_computer, L"localhost:8443"},
      {"no allowed address", session_kind_local, L"", true, "", 1, 8443, L"8443", &this_computer, L"localhost:8443", 1,
       L""},
      {"loopback the only allowed address", session_kind_local, L"", true, "", 1, 8443, L"8443", &this_computer,
       L"localhost:8443", 1, L"127.0.0.1"},
      {"one allowed address of two another computer's", session_kind_local, L"", true, "", 1, 8443, L"8443", &elsewhere,
       L"localhost:8443", 1, L"127.0.0.1 192.168.7.7"},
      {"switched off", session_kind_local, L"", false, "", 3, 0, L"5999", &switched_off, L""},
      {"a remote server", session_kind_remote, L"srv.example.net", true, "interface=127.0.0.1\n", 1, 8443, L"8443",
       &elsewhere, L"srv.example.net:8443"},
      {"a remote server with no allowed address", session_kind_remote, L"srv.example.net", true, "", 1, 8443, L"8443",
       &this_computer, L"srv.example.net:8443", 1, L""},
      {"a remote server reached on loopback", session_kind_remote, L"127.0.0.1", true, "", 1, 8443, L"8443",
       &this_computer, L"127.0.0.1:8443"},
      {"a remote server reached as localhost", session_kind_remote, L"LocalHost", true, "", 1, 8443, L"8443",
       &this_computer, L"LocalHost:8443"},
      {"a remote server switched off", session_kind_remote, L"srv.example.net", false, "", 1, 8443, L"8443",
       &switched_off, L""},
      {"no certificate", session_kind_remote, L"srv.example.net", true, "", 1, 8443, L"8443", &no_certificate, L"", 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    give_session(session_id, r.kind);
    dlg()->connection().address = r.address;
    // Cleared for each row, or the row with a null interface line would still find the folder of
    // the row before.
    shell.local_server_folder.clear();
    if (r.interface_line) {
      std::ofstream(profile.file("pl_server.conf")) << "server_port=6005\n" << r.interface_line;
      shell.local_server_folder = wide_from_utf8(profile.path());
    }
    CParamBag answer;
    answer.Set(CParamValue(server_state_key::web_state, r.web_state));
    answer.Set(CParamValue(server_state_key::web_port, r.web_port));
    answer.Set(CParamValue(server_state_key::ssl_state, r.ssl));
    answer.Set(CParamValue(server_state_key::flags, static_cast<int32_t>(control_server_state::flag_web_interface)));
    core.answer(REQ_GET_SERVER_STATE, answer);
    dlg()->Find<CEditTS>(web_port)->SetText(r.port_edit);
    // The value is set outright because a press toggles the box and would depend on what the row
    // before left in it.
    dlg()->Find<ISettingsParamTS>(web_check)->SetValue(r.web_on ? L"on" : L"off", 0);
    // Several addresses are separated by spaces. The list must be filled before the states are
    // applied, since the guidance reads its rows at that moment.
    dlg()->Find<ISettingsParamTS>(list)->SetValue(r.allowed, 0);
    dlg()->ApplyRemoteAccessStates();
    const std::wstring text = dlg()->Find<CTextTS>(L"web_interface_result_gray_static")->GetText();
    std::wstring expected = *r.text;
    const std::wstring host_and_port = r.host_and_port;
    // For localhost:8443 this is 8443. For an empty host_and_port rfind gives npos, the sum wraps
    // to 0 and the port is empty too, which does no harm as those texts have no placeholder.
    const std::wstring port = host_and_port.substr(host_and_port.rfind(L':') + 1);
    // Each pass fills the first placeholder still left, so the order of the two values matters.
    for (const std::wstring& put : {host_and_port, port})
      if (const size_t at = expected.find(L"%s"); at != std::wstring::npos) expected.replace(at, 2, put);
    EXPECT_EQ(text, expected);
  }

  // Ticking the box gives the address at once, unticking takes it back.
  CParamBag usable;
  // The same two values that server_state sets, given here by parameter number.
  usable.Set(CParamValue(7, uint8_t{1}));
  usable.Set(CParamValue(15, int32_t{0x10}));
  core.answer(REQ_GET_SERVER_STATE, usable);
  give_session(session_id, session_kind_remote);
  dlg()->connection().address = L"srv.example.net";
  dlg()->Find<ISettingsParamTS>(web_check)->SetValue(L"off", 0);
  dlg()->ApplyRemoteAccessStates();
  // No states are applied after the press: the click handler itself must ask for the server state
  // and rewrite the guidance.
  press(web_check);
  // The search stops at the colon after the host, because this answer gives no web port to compare
  // with.
  EXPECT_NE(dlg()->Find<CTextTS>(L"web_interface_result_gray_static")->GetText().find(L"https://srv.example.net:"),
            std::wstring::npos);
  press(web_check);
  EXPECT_EQ(dlg()->Find<CTextTS>(L"web_interface_result_gray_static")->GetText(), switched_off);
}

// The guidance, the longest of its texts with a five-digit port and a long address, shows whole in its
// place: wrapped to the text's width, its lines within its height.
TEST_F(remote_access, the_web_guidance_shows_whole_in_its_place) {
  give_session(session_id, session_kind_remote);
  // A remote session takes its host from here, which puts a long address into the text.
  dlg()->connection().address = L"pelorin-server-1.example.com";
  CParamBag answer;
  answer.Set(CParamValue(5, uint8_t{1}));
  // The largest 16-bit port, so the text has to hold all five digits.
  answer.Set(CParamValue(6, uint16_t{65535}));
  answer.Set(CParamValue(7, uint8_t{1}));
  answer.Set(CParamValue(15, int32_t{0x10}));
  core.answer(REQ_GET_SERVER_STATE, answer);
  // Loading the page ticks the web box from this name and value pair. Without it the guidance
  // would be the shorter switched-off text.
  core.answer(REQ_GET_SERVER_CONFIG, [](CParamBag& bag) {
    bag.Clear();
    bag.Set(CParamValue(1, std::wstring(L"web_interface_enabled")));
    bag.Set(CParamValue(2, std::wstring(L"on")));
  });
  // The whole page is shown, not only its states applied, because the placed rectangle read below
  // comes from a layout.
  dlg()->ShowPage(PAGE_REMOTE_ACCESS, 1);
  gui.pump();
  auto* guidance = dlg()->Find<CTextTS>(L"web_interface_result_gray_static");
  ASSERT_NE(guidance, nullptr);
  const std::wstring text = guidance->GetText();
  // Makes sure the long text is the one measured; a shorter guidance would fit and prove nothing.
  ASSERT_NE(text.find(L"https://pelorin-server-1.example.com:65535/"), std::wstring::npos);
  const RECT placed = guidance->GetPlacedRect();
  ASSERT_GT(placed.right - placed.left, 0);
  HDC dc = ::CreateCompatibleDC(nullptr);
  // The measurement is only right in the control's own font. The previous font is selected back
  // before the context is deleted.
  HGDIOBJ old = ::SelectObject(dc, guidance->GetFont());
  // With DT_CALCRECT nothing is drawn: the text is wrapped to this width and the bottom grows to
  // the last line. The right edge grows only if a single word, such as the long address, is wider
  // than the text's place, which is why both edges are checked.
  RECT needed{0, 0, placed.right - placed.left, 0};
  ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, DT_CALCRECT | DT_WORDBREAK);
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  EXPECT_LE(needed.right, placed.right - placed.left);
  EXPECT_LE(needed.bottom, placed.bottom - placed.top);
}

// The certificate is usable here, so it is the kind of session alone that hides and disables the
// button.
TEST_F(remote_access, a_remote_server_never_shows_the_certificate_button) {
  give_session(session_id, session_kind_remote);
  server_state(1, 0);
  dlg()->ApplyRemoteAccessStates();
  EXPECT_FALSE(shown(certificate_button));
  EXPECT_FALSE(enabled(certificate_button));
}

TEST_F(remote_access, the_switches_act_on_the_state_the_click_is_about_to_give) {
  server_state(1, 0x10);
  dlg()->ApplyRemoteAccessStates();
  // The page's handler runs before the box changes, so it has to act on the opposite of what it
  // reads. Using the value as read would leave the login fields disabled after this first press.
  press(remote_check);
  EXPECT_TRUE(checked(remote_check));
  for (const wchar_t* name : {user_edit, password_edit, retype_edit}) EXPECT_TRUE(enabled(name));
  press(remote_check);
  for (const wchar_t* name : {user_edit, password_edit, retype_edit}) EXPECT_FALSE(enabled(name));
  press(web_check);
  EXPECT_TRUE(enabled(web_port));
  press(web_check);
  EXPECT_FALSE(enabled(web_port));
}

// Covers Add, Replace and Remove together with the selection they share. Add selects the row it
// inserted or found, and the list's notification then enables the other two buttons and copies the
// row into the address field.
TEST_F(remote_access, an_address_is_added_once_and_a_selection_fills_the_address_field) {
  add(0x0A000001);
  add(0x0A000002);
  ASSERT_EQ(rows(list), 2);
  EXPECT_EQ(cell(list, 1, 0), L"10.0.0.2");
  EXPECT_EQ(selected(list), 1);
  add(0x0A000001);
  EXPECT_EQ(rows(list), 2) << "a duplicate adds nothing";
  EXPECT_EQ(selected(list), 0) << "and selects the existing item";
  EXPECT_TRUE(enabled(remove_button));
  EXPECT_TRUE(enabled(replace_button));

  select_row(list, 1);
  EXPECT_EQ(address(address_field), 0x0A000002u);
  // Set after the row is selected, because selecting copies that row's address into the field and
  // would overwrite this one.
  set_address(address_field, 0x0A000001);
  // Replace writes into the selected row without looking for an equal one, unlike Add.
  press(replace_button);
  EXPECT_EQ(cell(list, 1, 0), L"10.0.0.1") << "a replace may duplicate";
  press(remove_button);
  ASSERT_EQ(rows(list), 1);
  EXPECT_EQ(cell(list, 0, 0), L"10.0.0.1");

  // Gives the list a selection to lose, so that clearing it below produces a change notification.
  select_row(list, 0);
  HWND h = child_window(list);
  LVITEMW none{};
  // The mask names the selected bit while the state stays zero, which clears it; item -1 addresses
  // all rows at once.
  none.stateMask = LVIS_SELECTED;
  ::SendMessageW(h, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
  gui.pump();
  EXPECT_FALSE(enabled(remove_button));
  EXPECT_FALSE(enabled(replace_button));
}

// A click into a box of the address shown, then the rest typed: the address added is the one typed.
TEST_F(remote_access, an_address_typed_from_a_click_into_a_box_is_added_as_typed) {
  // The session's login shows the server's pages with their tabs.
  dlg()->ShowPage(PAGE_SERVER_INFO, 1);
  gui.pump();
  click(L"server_options_remote_access_button");
  const struct {
    uint32_t shown;
    int box;
    const wchar_t* keys;
    const wchar_t* added;
  } cases[] = {
      {0x7F000001, 0, L"192.168.1.9", L"192.168.1.9"},
      {0x7F000001, 1, L"10.0.5", L"127.10.0.5"},
      {0xC0A80109, 1, L"2", L"192.2.1.9"},
      {0xC0A80109, 3, L"7", L"192.168.1.79"},
  };
  for (const auto& c : cases) {
    // Narrowing character by character is enough here, as the keys are only digits and dots.
    SCOPED_TRACE(std::string(c.keys, c.keys + wcslen(c.keys)));
    set_address(address_field, c.shown);
    click_address_box(address_field, c.box);
    gui.type(c.keys);
    // Checked before Add, so a failure tells a typing fault from one in adding.
    EXPECT_EQ(shown_address(address_field), c.added);
    press(add_button);
    // Add leaves its row selected, so the selection finds the address wherever it stands in the
    // growing list. The assertion keeps a missing selection, -1, from being used as a row.
    const int row = selected(list);
    ASSERT_GE(row, 0);
    EXPECT_EQ(cell(list, row, 0), c.added);
  }
}

// Tab from User name walks the page's enabled controls once each in the page's order, leaving the address
// field from whichever of its boxes holds the keyboard, on to Apply and Cancel; Shift+Tab walks back.
TEST_F(remote_access, tab_from_the_user_name_visits_every_enabled_control_of_the_page_in_order) {
  server_state(1, 0x10);
  // The session's login shows the server's pages with their tabs.
  dlg()->ShowPage(PAGE_SERVER_INFO, 1);
  gui.pump();
  click(L"server_options_remote_access_button");
  // The two ticks enable the login fields and the web port, and adding an address selects it,
  // which enables Remove and Replace. Without these steps the walk would pass over those controls.
  press(remote_check);
  press(web_check);
  add(0x0A000001);
  type(user_edit, L"admin");
  const wchar_t* const page_order[] = {user_edit,
                                       password_edit,
                                       retype_edit,
                                       list,
                                       address_field,
                                       add_button,
                                       remove_button,
                                       replace_button,
                                       certificate_button,
                                       web_check,
                                       web_port,
                                       L"server_options_apply_button",
                                       L"server_options_cancel_button"};
  // Disabled or hidden controls are left out, since Tab does not stop at them.
  std::vector<std::wstring> expected;
  for (const wchar_t* name : page_order) {
    HWND h = child_window(name);
    if (h && ::IsWindowVisible(h) && ::IsWindowEnabled(h)) expected.push_back(name);
  }
  // The filter above could shrink the list until the walk passes trivially, so these controls must
  // have survived it.
  for (const wchar_t* must : {add_button, certificate_button, web_check, web_port, L"server_options_apply_button",
                              L"server_options_cancel_button"})
    ASSERT_NE(std::find(expected.begin(), expected.end(), must), expected.end())
        << std::string(must, must + wcslen(must)) << " is not usable: the walk would prove nothing";
  const auto focused = [&]() -> std::wstring {
    IObjectTS* at = nullptr;
    // The focus may be on an inner window, such as one box of the address field, so the search
    // climbs the parents until a window belongs to a control of the dialog.
    for (HWND f = ::GetFocus(); f && !at; f = ::GetParent(f)) at = dlg()->FindChildByHwnd(f);
    // An unknown focus becomes a name that matches no control, so it shows up in the comparison
    // instead of being skipped.
    return at ? at->GetName() : L"?";
  };
  const auto tab = [&](bool back) {
    if (back) gui::input_key(VK_SHIFT, true);
    gui::input_key(VK_TAB, true);
    // The key is handled while Shift is still held; releasing Shift first could turn a step back
    // into a step forward.
    pump_loop();
    gui::input_key(VK_TAB, false);
    if (back) gui::input_key(VK_SHIFT, false);
    pump_loop();
  };
  ::SetFocus(child_window(user_edit));
  pump_loop();
  // The starting control is the first entry, so one Tab fewer than there are controls reaches the
  // last without wrapping round.
  std::vector<std::wstring> reached{focused()};
  for (size_t k = 1; k < expected.size(); ++k) {
    tab(false);
    reached.push_back(focused());
  }
  // Comparing the whole sequence catches a control that is skipped, visited twice or out of order.
  EXPECT_EQ(reached, expected);

  // From the last box, after an address was typed into the field: on to Add; from a middle box back to
  // the list.
  ::SendMessageW(child_window(address_field), IPM_SETFOCUS, 3, 0);
  pump_loop();
  tab(false);
  EXPECT_EQ(focused(), add_button);
  ::SendMessageW(child_window(address_field), IPM_SETFOCUS, 2, 0);
  pump_loop();
  // Box 2 has boxes before it, yet one Shift+Tab must leave the field as a whole and not stop at
  // box 1.
  tab(true);
  EXPECT_EQ(focused(), list);
}

// One press must give exactly one request.
TEST_F(remote_access, the_certificate_button_asks_the_core_for_a_new_certificate) {
  press(certificate_button);
  EXPECT_EQ(core.requests_of(REQ_GENERATE_CERTIFICATE).size(), 1u);
}

// The address field holds what the user typed or pasted for one server's list. Within its session it
// stays while other pages are shown; the page of another session's server starts with it as a new window
// does, never with the address meant for the server before.
TEST_F(remote_access, the_address_field_keeps_nothing_from_another_session) {
  dlg()->ShowPage(PAGE_REMOTE_ACCESS, 1);
  gui.pump();
  const uint32_t fresh = address(address_field);
  const std::wstring fresh_text = shown_address(address_field);
  constexpr uint32_t pasted = 0xC0A80107;  // 192.168.1.7
  set_address(address_field, pasted);
  // Leaving and returning applies the page's states again, but the session id is unchanged, so the
  // field must not be reset.
  dlg()->ShowPage(PAGE_SERVER_SETTINGS, 1);
  dlg()->ShowPage(PAGE_REMOTE_ACCESS, 1);
  gui.pump();
  ASSERT_EQ(address(address_field), pasted) << "the same session keeps what was typed";
  // The second entry is local like the session at the start but has a new id: the reset must go by
  // the session, not by the kind of server.
  const struct {
    const char* what;
    int32_t id;
    int32_t kind;
  } sessions[] = {
      {"a remote server after the local one", session_id + 1, session_kind_remote},
      {"the local server again, in a new session", session_id + 2, session_kind_local},
  };
  for (const auto& next : sessions) {
    SCOPED_TRACE(next.what);
    // Entered again for each session; otherwise the second round would find the field already
    // reset by the first and prove nothing.
    set_address(address_field, pasted);
    give_session(next.id, next.kind);
    dlg()->ShowPage(PAGE_SERVER_INFO, 1);
    dlg()->ShowPage(PAGE_REMOTE_ACCESS, 1);
    gui.pump();
    EXPECT_EQ(address(address_field), fresh);
    EXPECT_EQ(shown_address(address_field), fresh_text);
  }
}

}  // namespace
}  // namespace pls
