/*
 * Drives the server options window as a user would and checks what it shows, marks and sends. A
 * test sets stored values in `config`, loads a page, types or presses, then applies; what went out
 * is read from `sent_pairs()`, and the boxes asked for from `shell`. The server's reply is played
 * by calling OnServerConfigCommitted or OnServerConfigRejected on the dialog and pumping messages.
 * Order matters: `config` is set before the page is shown, `commit_result` before apply, and old
 * boxes are forgotten or counted before the step whose boxes are checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/testing/server_options_fixture_testutil.h"
#include "console/main/window/setting_rules.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/edit.h"

namespace pls {
namespace {

// The controls are found by these exact strings, the spelling "chek" included; a corrected
// spelling here would no longer name the control.
constexpr const wchar_t* remote_check = L"remote_access_enable_remote_access_chek";
constexpr const wchar_t* user_edit = L"remote_access_user_name_edit";
constexpr const wchar_t* password_edit = L"remote_access_password_web_interface_edit";
constexpr const wchar_t* retype_edit = L"remote_access_retype_password_web_interface_edit";
constexpr const wchar_t* port_edit = L"server_settings_server_listening_edit";

// Adds to the fixture what these tests share. Marks are read back as control names instead of
// window handles, so a failed comparison tells which field was marked.
struct server_options : testing::server_options_fixture {
  // The names of the marked controls, in the order they were marked.
  std::vector<std::wstring> marked() {
    std::vector<std::wstring> names;
    for (HWND h : dlg()->marked_controls()) {
      // A marked window with no control object behind it yields "?", so it shows up as a
      // difference in the comparison instead of a null access or a silently shorter list.
      IObjectTS* control = dlg()->FindChildByHwnd(h);
      names.push_back(control ? control->GetName() : L"?");
    }
    return names;
  }
  HWND window_of(const wchar_t* name) { return child_window(name); }
  void apply() { press(L"server_options_apply_button"); }
  // The Remote access page loaded with the server's switch as `loaded_switch` says, then switched on there
  // when it was off; no box or request left from before.
  void open_remote_access_switched_on(const wchar_t* loaded_switch) {
    // Set before the page is shown, because the load triggered by show() is what reads it.
    config[L"remote_control_enabled"] = loaded_switch;
    show(PAGE_REMOTE_ACCESS);
    forget_boxes();
    core.clear();
    // The press delivers the user's command, and SetValue then settles the value at "on" whatever
    // the press left there. With "on" loaded nothing is pressed, so the page counts as having been
    // on at the server already.
    if (std::wstring(loaded_switch) == L"off") {
      press(remote_check);
      dlg()->Find<ISettingsParamTS>(remote_check)->SetValue(L"on", 0);
    }
  }
};

TEST_F(server_options, a_load_asks_every_name_bound_on_the_page_hidden_ones_too) {
  struct page_case {
    int page;
    // A set, because the order in which the names are asked for does not matter.
    std::set<std::wstring> names;
  };
  const page_case cases[] = {
      {PAGE_SERVER_SETTINGS,
       {L"server_port", L"server_port_probing", L"server_port_range", L"udp_port_range", L"log_path", L"log_level"}},
      // The web interface's group is hidden for a server that does not offer it.
      {PAGE_REMOTE_ACCESS,
       {L"remote_control_enabled", L"remote_control_login", L"remote_control_password", L"remote_allowed_ips",
        L"web_interface_enabled", L"web_server_port"}},
  };
  ASSERT_TRUE(start());
  give_session();
  for (const page_case& c : cases) {
    SCOPED_TRACE(c.page);
    show(c.page);
    // Covers the latest load alone: if the first page's six names were still in it, the second
    // case would hold twelve and fail.
    const std::vector<std::wstring> asked = asked_names();
    EXPECT_EQ(std::set<std::wstring>(asked.begin(), asked.end()), c.names);
    // The set above hides repeats, so the size is compared as well: six names with one asked for
    // twice still make a set of six, but a list of seven.
    EXPECT_EQ(asked.size(), c.names.size());
  }
}

TEST_F(server_options, a_load_fills_the_page_and_its_own_changes_count_for_nothing) {
  // Blanks at both ends, a double blank and a tab between addresses: the list control must come
  // out with single blanks and no empty entries.
  config[L"remote_allowed_ips"] = L" 10.0.0.1  10.0.0.2\t10.0.0.3 ";
  open_page(PAGE_REMOTE_ACCESS);
  EXPECT_EQ(value(remote_check), L"on");
  EXPECT_EQ(value(user_edit), L"admin");
  EXPECT_EQ(value(password_edit), L"");
  EXPECT_EQ(value(retype_edit), L"");
  EXPECT_EQ(value(L"remote_access_allow_ip_list_list"), L"10.0.0.1 10.0.0.2 10.0.0.3");
  EXPECT_FALSE(apply_enabled());
  EXPECT_EQ(dlg()->not_busy(), 1);

  // Loading other values changes every edit again; none of it is the user's.
  config[L"server_port"] = L"7000";
  config[L"server_port_range"] = L"7000-7100";
  show(PAGE_SERVER_SETTINGS);
  EXPECT_EQ(value(port_edit), L"7000");
  // One stored value feeds two controls: the lower edit takes 7000, the part before the dash,
  // while server_settings_tcp_range holds the whole "7000-7100".
  EXPECT_EQ(value(L"server_settings_tcp_range_min"), L"7000");
  EXPECT_EQ(value(L"server_settings_tcp_range"), L"7000-7100");
  EXPECT_FALSE(apply_enabled());
  EXPECT_FALSE(dlg()->IsServerOptionsApplyEnabled());

  // The core module could not serve the load: the page keeps what it shows and waits for the data.
  core.answer(REQ_GET_SERVER_CONFIG, [](CParamBag& bag) {
    bag.Clear();
    // Key 255 carries a failure result in place of the values, which is why the bag is cleared
    // first. Result 16 is the one the commit test below lists as data still requested.
    bag.Set(CParamValue(255, int32_t{16}));
  });
  show(PAGE_SERVER_SETTINGS);
  // 7000 comes from the load before this one; a page that took the failed answer for an empty
  // configuration would have blanked the edit.
  EXPECT_EQ(value(port_edit), L"7000");
  EXPECT_FALSE(overlay_shown());
}

TEST_F(server_options, the_listed_commands_enable_apply_and_cancel) {
  enum how { click_it, type_in };
  struct change_case {
    int page;
    const wchar_t* control;
    how action;
    // Whether the action turns on Apply and Cancel; the two are expected to change together.
    bool enables;
  };
  const change_case cases[] = {
      {PAGE_SERVER_SETTINGS, L"server_settings_server_listening_chek", click_it, true},
      {PAGE_SERVER_SETTINGS, L"server_settings_run_pelorin_server_consol_on_startup_chek", click_it, true},
      {PAGE_SERVER_SETTINGS, L"server_settings_run_pelorin_server_as_system_service_chek", click_it, true},
      {PAGE_SERVER_SETTINGS, port_edit, type_in, true},
      {PAGE_SERVER_SETTINGS, L"server_settings_udp_range_min", type_in, true},
      {PAGE_SERVER_SETTINGS, L"server_settings_udp_range_max", type_in, true},
      {PAGE_SERVER_SETTINGS, L"server_settings_tcp_range_min", type_in, true},
      {PAGE_SERVER_SETTINGS, L"server_settings_tcp_range_max", type_in, true},
      {PAGE_SERVER_SETTINGS, L"server_settings_path_edit", type_in, true},
      {PAGE_REMOTE_ACCESS, remote_check, click_it, true},
      {PAGE_REMOTE_ACCESS, L"remote_access_add_web_interface_button", click_it, true},
      {PAGE_REMOTE_ACCESS, L"remote_access_remove_web_interface_button", click_it, true},
      {PAGE_REMOTE_ACCESS, L"remote_access_replace_web_interface_button", click_it, true},
      {PAGE_REMOTE_ACCESS, L"web_interface_enable_web_interface_chek", click_it, true},
      {PAGE_REMOTE_ACCESS, user_edit, type_in, true},
      {PAGE_REMOTE_ACCESS, password_edit, type_in, true},
      {PAGE_REMOTE_ACCESS, L"web_interface_port_edit", type_in, true},
      // The retype edit alone is no change; neither is a button that only acts.
      {PAGE_REMOTE_ACCESS, retype_edit, type_in, false},
      {PAGE_REMOTE_ACCESS, L"remote_access_generate_certificate_button", click_it, false},
      {PAGE_SERVER_SETTINGS, L"server_settings_open_directory_button", click_it, false},
  };
  ASSERT_TRUE(start());
  give_session();
  for (const change_case& c : cases) {
    // The names are plain ASCII, so copying them character by character into a narrow string loses
    // nothing.
    SCOPED_TRACE(std::string(c.control, c.control + std::wcslen(c.control)));
    show(c.page);
    // Showing the page again has to drop the previous case's change. If Apply were still enabled
    // here, the expectation below would pass without the control under test doing anything.
    ASSERT_FALSE(apply_enabled());
    if (c.action == click_it)
      press(c.control);
    else
      type(c.control, L"1234");
    EXPECT_EQ(apply_enabled(), c.enables);
    EXPECT_EQ(enabled(L"server_options_cancel_button"), c.enables);
  }
}

TEST_F(server_options, remote_access_is_checked_before_anything_is_sent) {
  // One try at applying the Remote access page. For the two passwords null and an empty string
  // differ: null leaves the edit alone, while an empty string means the user typed something and
  // erased it, which is refused even where an untouched edit is accepted.
  struct check_case {
    const char* what;
    const wchar_t* loaded_switch;
    const wchar_t* user;
    const wchar_t* password;  // null: untouched
    const wchar_t* retype;    // null: untouched
    // In the order of marking, so the first entry is also the field that must receive the
    // keyboard.
    std::vector<std::wstring> marks;
    const wchar_t* message;  // null: sent
  };
  const check_case cases[] = {
      {"empty user name", L"on", L"", nullptr, nullptr, {user_edit}, L"User name must be filled."},
      {"empty user name and an erased password",
       L"on",
       L"",
       L"",
       nullptr,
       {user_edit, password_edit},
       L"User name must be filled."},
      {"passwords differ",
       L"on",
       L"admin",
       L"secret1",
       L"secret2",
       {password_edit, retype_edit},
       L"The two passwords do not match."},
      {"password without its retype",
       L"on",
       L"admin",
       L"secret1",
       nullptr,
       {password_edit, retype_edit},
       L"The two passwords do not match."},
      {"switched on now without a password",
       L"off",
       L"admin",
       nullptr,
       nullptr,
       {password_edit},
       L"Password must be filled."},
      // The server keeps its stored password for an empty one.
      {"stored password kept", L"on", L"admin", nullptr, nullptr, {}, nullptr},
      {"new password", L"on", L"admin", L"secret1", L"secret1", {}, nullptr},
  };
  ASSERT_TRUE(start());
  give_session();
  for (const check_case& c : cases) {
    SCOPED_TRACE(c.what);
    open_remote_access_switched_on(c.loaded_switch);
    gui::testing::message_spy spy;
    type(user_edit, c.user);
    if (c.password) {
      // The "x" makes sure the edit really changes. For the erased password the edit is empty from
      // the load, and going straight to an empty text could not be told from leaving it untouched;
      // for "secret1" the second call replaces the "x".
      type(password_edit, L"x");
      type(password_edit, c.password);
    }
    if (c.retype) type(retype_edit, c.retype);
    ::SetFocus(nullptr);
    apply();

    EXPECT_EQ(marked(), c.marks);
    if (c.message) {
      EXPECT_EQ(applies(), 0u);
      // One box for one apply, even with two fields marked: an empty user name together with an
      // erased password marks both edits, but the message speaks of the user name.
      EXPECT_EQ(error_boxes(), std::vector<std::wstring>{c.message});
      // The refused input is still unsent, so Apply has to stay available for another try.
      EXPECT_TRUE(apply_enabled());
      // The first refused field gets the keyboard (before the box takes it while it is open).
      const auto focused = spy.only({WM_SETFOCUS});
      EXPECT_TRUE(std::any_of(focused.begin(), focused.end(), [&](const gui::testing::spied_message& m) {
        return m.hwnd == window_of(c.marks.front().c_str());
      }));
    } else {
      // Asserted, because the pairs read below mean something only if exactly one commit went out.
      ASSERT_EQ(applies(), 1u);
      EXPECT_TRUE(error_boxes().empty());
      EXPECT_EQ(sent_pairs().at(L"remote_control_login"), L"admin");
      // The password is sent even when the user did not touch it, and then as an empty value:
      // "stored password kept" expects an empty string here, not a missing name.
      EXPECT_EQ(sent_pairs().at(L"remote_control_password"), c.password ? c.password : L"");
    }
    close_error_boxes();
  }
}

// The marks of two passwords that differed go once they match: the cause of both is gone, whichever of the
// two was corrected. A password still missing keeps its own mark.
TEST_F(server_options, the_marks_of_differing_passwords_go_once_the_two_match) {
  // Two passwords that do not match are applied, then one edit is changed. `marked` is what the
  // refusal marks, `left` what remains after the change.
  struct correction_case {
    const char* what;
    const wchar_t* loaded_switch;
    const wchar_t* password;  // null: untouched
    const wchar_t* retype;
    std::vector<std::wstring> marked;
    const wchar_t* corrected;
    const wchar_t* to;
    // Changing an edit takes away its own mark in these cases; the other edit's mark goes only if
    // the reason for it is gone. With "secret1" against "secret3" the passwords still differ, so
    // the password edit stays marked. With both empty they match, but a switch turned on just now
    // still needs a password, so that mark stays as well.
    std::vector<std::wstring> left;
  };
  const correction_case cases[] = {
      {"the retype corrected",
       L"on",
       L"secret1",
       L"secret2",
       {password_edit, retype_edit},
       retype_edit,
       L"secret1",
       {}},
      {"the password corrected",
       L"on",
       L"secret1",
       L"secret2",
       {password_edit, retype_edit},
       password_edit,
       L"secret2",
       {}},
      {"still different",
       L"on",
       L"secret1",
       L"secret2",
       {password_edit, retype_edit},
       retype_edit,
       L"secret3",
       {password_edit}},
      {"the stored password kept", L"on", nullptr, L"secret2", {password_edit, retype_edit}, retype_edit, L"", {}},
      {"a password still missing",
       L"off",
       nullptr,
       L"secret2",
       {password_edit, retype_edit},
       retype_edit,
       L"",
       {password_edit}},
  };
  ASSERT_TRUE(start());
  give_session();
  for (const correction_case& c : cases) {
    SCOPED_TRACE(c.what);
    open_remote_access_switched_on(c.loaded_switch);
    type(user_edit, L"admin");
    if (c.password) type(password_edit, c.password);
    type(retype_edit, c.retype);
    apply();
    // Asserted, since without the marks of the first refusal an empty list after the correction
    // would prove nothing.
    ASSERT_EQ(marked(), c.marked);
    close_error_boxes();
    type(c.corrected, c.to);
    EXPECT_EQ(marked(), c.left);
  }
}

TEST_F(server_options, with_remote_access_off_its_login_is_neither_checked_nor_sent) {
  config[L"remote_control_enabled"] = L"off";
  // An empty login is refused while the switch is on, so an apply without a box shows that the
  // check is skipped when it is off.
  config[L"remote_control_login"] = L"";
  config[L"remote_allowed_ips"] = L"10.0.0.1 10.0.0.2 10.0.0.3";
  open_page(PAGE_REMOTE_ACCESS);
  // As the page's own control states leave them with the switch off.
  for (const wchar_t* name : {user_edit, password_edit, retype_edit}) child(name)->Enable(FALSE);
  // Some change is needed before Apply is enabled. The web port is one that has nothing to do with
  // the login.
  type(L"web_interface_port_edit", L"6001");
  apply();
  EXPECT_TRUE(error_boxes().empty());
  const auto sent = sent_pairs();
  // The name must be missing altogether. An empty value would not do, because it would reach the
  // server as a new, empty login.
  EXPECT_EQ(sent.count(L"remote_control_login"), 0u);
  EXPECT_EQ(sent.count(L"remote_control_password"), 0u);
  EXPECT_EQ(sent.at(L"remote_control_enabled"), L"off");
  // The user did not touch the address list, yet it is sent, and it must go out as it was loaded:
  // a lost or shortened list would change who may connect.
  EXPECT_EQ(sent.at(L"remote_allowed_ips"), L"10.0.0.1 10.0.0.2 10.0.0.3");

  // Starting from an empty list leaves the added address as the whole value, with no separator
  // before it.
  config[L"remote_allowed_ips"] = L"";
  show(PAGE_REMOTE_ACCESS);
  for (const wchar_t* name : {user_edit, password_edit, retype_edit}) child(name)->Enable(FALSE);
  press(L"remote_access_add_web_interface_button");
  apply();
  // Add puts the address field's value into the list, 0.0.0.0 included.
  EXPECT_EQ(sent_pairs().at(L"remote_allowed_ips"), L"0.0.0.0");
}

TEST_F(server_options, an_address_typed_over_the_shown_one_is_the_one_allowed) {
  config[L"remote_control_enabled"] = L"off";
  config[L"remote_allowed_ips"] = L"10.1.1.1";
  open_page(PAGE_REMOTE_ACCESS);
  for (const wchar_t* name : {user_edit, password_edit, retype_edit}) child(name)->Enable(FALSE);
  HWND address = child_window(L"remote_access_ip_address_web_interface_ipaddress");
  ::SendMessageW(address, IPM_SETADDRESS, 0, static_cast<LPARAM>(MAKEIPADDRESS(10, 1, 1, 1)));  // as a row selection
  ::SetFocus(address);
  // Typed through the keyboard path and not set by message, because the test is about what the
  // control holds after a user's keys.
  gui.type(L"127.5.6.7");
  press(L"remote_access_add_web_interface_button");
  apply();
  // The new address goes behind the stored one, parted by a single blank.
  EXPECT_EQ(sent_pairs().at(L"remote_allowed_ips"), L"10.1.1.1 127.5.6.7");
}

TEST_F(server_options, the_commit_answer_decides_how_the_page_waits) {
  // One answer of the core module to a commit. Result 0 makes the page wait for the server, 20
  // ends quietly as there was nothing to send, and 2 and 16 end with an error box. Result 16 gives
  // the same box under key 1 as under key 255.
  struct answer_case {
    const char* what;
    bool failure;  // the answer is key 255 instead of key 1
    uint32_t result;
    bool waits;
    const wchar_t* error_box;  // null: none
  };
  const answer_case cases[] = {
      {"nothing differed", false, 20, false, nullptr},
      {"values sent", false, 0, true, nullptr},
      {"no snapshot", true, 2, false, L"Cannot connect to server."},
      {"data still requested", true, 16, false, L"Error, sdk_result = 16 !"},
      {"commit refused by the client", false, 16, false, L"Error, sdk_result = 16 !"},
  };
  ASSERT_TRUE(start());
  give_session();
  for (const answer_case& c : cases) {
    SCOPED_TRACE(c.what);
    show(PAGE_SERVER_SETTINGS);
    forget_boxes();
    // Both are set before apply(), which is where the commit is made and its answer used.
    commit_failure = c.failure;
    commit_result = c.result;
    type(port_edit, L"6010");
    apply();
    // The overlay stands for the wait. It must appear only when values are on their way, since
    // nothing would come to end it otherwise.
    EXPECT_EQ(overlay_shown(), c.waits);
    EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
    EXPECT_EQ(error_boxes(), c.error_box ? std::vector<std::wstring>{c.error_box} : std::vector<std::wstring>{});
    // What was not sent can be applied again.
    EXPECT_EQ(apply_enabled(), c.error_box != nullptr);
    if (c.waits) {
      // Counted before the server's reply, so that the check after it sees just the one load the
      // reply causes.
      const size_t loads = core.requests_of(REQ_GET_SERVER_CONFIG).size();
      // An empty bag means that the server stored the values and has nothing to report about them.
      CParamBag none;
      dlg()->OnServerConfigCommitted(&none);
      gui.pump();
      EXPECT_FALSE(overlay_shown());
      // Back on the page, which shows the values as stored.
      EXPECT_EQ(core.requests_of(REQ_GET_SERVER_CONFIG).size(), loads + 1);
      // The fixture's stored port is still 6005, so seeing it in place of the typed 6010 proves
      // that the edit was filled from the new load and did not just keep its text.
      EXPECT_EQ(value(port_edit), L"6005");
    }
    close_error_boxes();
  }
}

// A commit the server stored but cannot put in effect (the web port another program holds): the page ends
// its wait as for any stored commit, and a warning box gives the server's reason.
TEST_F(server_options, a_stored_value_not_in_effect_is_told_with_the_servers_reason) {
  open_page(PAGE_SERVER_SETTINGS);
  forget_boxes();
  commit_result = 0;
  type(port_edit, L"6010");
  apply();
  ASSERT_TRUE(overlay_shown());
  // The requests are kept over the whole test, so the one box expected later is found by the
  // difference from this count.
  const size_t asked = shell.dialog_requests().size();
  CParamBag answer;
  CParamBag notice;
  // A notice is a bag of its own, with the parameter's name under key 1 and the reason under key
  // 2. It is serialized and put into the answer under a running number, here 1.
  notice.Set(CParamValue(1, std::wstring(L"web_server_port")));
  notice.Set(CParamValue(2, std::wstring(L"the web port (web_server_port in \"/p/pl_server.conf\") cannot be bound: "
                                         L"port 5999 on 0.0.0.0: address already in use (held by python3, pid 42)")));
  answer.Set(CParamValue(1, notice.Serialize()));
  dlg()->OnServerConfigCommitted(&answer);
  gui.pump();
  EXPECT_FALSE(overlay_shown());
  const auto requests = shell.dialog_requests();
  ASSERT_EQ(requests.size(), asked + 1);
  // In a dialog request key 1 holds the type of the box and key 5 its text.
  EXPECT_EQ(requests.back().Get(1).GetInt(), dialog_codes::type_warning);
  // The server's reason is taken over word for word after a fixed first line.
  EXPECT_EQ(requests.back().Get(5).GetWString(),
            L"The settings are stored, but not in effect yet:\nthe web port (web_server_port in \"/p/pl_server.conf\") "
            L"cannot be bound: port 5999 on 0.0.0.0: address already in use (held by python3, pid 42)");
  close_error_boxes();
}

// A commit partly refused (a mistyped name) that also stored a value not in effect: the refusal is told and
// the warning too, and the notice marks no field.
TEST_F(server_options, a_partly_refused_commit_still_warns_of_what_is_not_in_effect) {
  open_page(PAGE_SERVER_SETTINGS);
  forget_boxes();
  commit_result = 0;
  type(port_edit, L"6010");
  apply();
  ASSERT_TRUE(overlay_shown());
  const size_t asked = shell.dialog_requests().size();
  CParamBag answer;
  CParamBag refusal;
  refusal.Set(CParamValue(1, std::wstring(L"no_such_parameter")));
  refusal.Set(CParamValue(2, std::wstring(L"1")));
  // The code tells why the server refused the name; 101 is the one used below for a name the
  // server does not know.
  refusal.Set(CParamValue(refusal_code_key, 101u));
  answer.Set(CParamValue(1, refusal.Serialize()));
  CParamBag notice;
  notice.Set(CParamValue(1, std::wstring(L"web_server_port")));
  notice.Set(CParamValue(2, std::wstring(L"the web port cannot be bound (held by python3, pid 42)")));
  // Refusals and notices travel in the same answer here, and this key is what sets the notice
  // apart. Without it the entry would look like a refusal of web_server_port.
  notice.Set(CParamValue(not_in_effect_key, 1u));
  answer.Set(CParamValue(2, notice.Serialize()));
  dlg()->OnServerConfigRejected(&answer);
  gui.pump();
  EXPECT_FALSE(overlay_shown());
  // The refused name has no control on the page, and a value that was stored needs no correction,
  // so neither entry may mark a field.
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(error_boxes(), std::vector<std::wstring>{L"Invalid parameter has specified."});
  std::vector<std::wstring> warnings;
  const auto requests = shell.dialog_requests();
  // The refusal's error box is among the new requests too, so the warnings are picked out by type.
  for (size_t i = asked; i < requests.size(); ++i)
    if (requests[i].Get(1).GetInt() == dialog_codes::type_warning) warnings.push_back(requests[i].Get(5).GetWString());
  EXPECT_EQ(warnings, std::vector<std::wstring>{L"The settings are stored, but not in effect yet:\nthe web port cannot "
                                                L"be bound (held by python3, pid 42)"});
  close_error_boxes();
}

TEST_F(server_options, refused_values_are_marked_and_kept_for_correction) {
  open_page(PAGE_SERVER_SETTINGS);
  commit_result = 0;
  // The page itself lets 99999 pass, as the wait asserted below shows; the refusal has to come
  // from the server.
  type(port_edit, L"99999");
  type(L"server_settings_path_edit", L"/srv/logs");
  apply();
  ASSERT_TRUE(overlay_shown());
  // As if the user had chosen another page while the commit was under way. The refusal must drop
  // that choice, or the page would be left with its refused values still to be corrected.
  dlg()->pending_selection().SetItem(PAGE_SERVER_INFO, L"server_options_server_info_button");

  CParamBag refused;
  int key = 1;
  for (const wchar_t* name : {L"server_port", L"log_path", L"no_such_parameter"}) {
    CParamBag one;
    one.Set(CParamValue(1, std::wstring(name)));
    one.Set(CParamValue(2, std::wstring(L"bad value")));
    // The entries are numbered from 1 upwards, each one a serialized bag of name and value.
    refused.Set(CParamValue(key++, one.Serialize()));
  }
  const size_t loads = core.requests_of(REQ_GET_SERVER_CONFIG).size();
  dlg()->OnServerConfigRejected(&refused);
  gui.pump();
  EXPECT_FALSE(overlay_shown());
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_SETTINGS);
  EXPECT_TRUE(dlg()->pending_selection().name.empty());
  // Three names are refused but two fields are marked: no_such_parameter has no control here and
  // is passed over without disturbing the others.
  EXPECT_EQ(marked(), (std::vector<std::wstring>{port_edit, L"server_settings_path_edit"}));
  EXPECT_EQ(error_boxes(), std::vector<std::wstring>{L"Invalid parameter has specified."});
  EXPECT_TRUE(apply_enabled());
  // No load may follow a refusal, since it would write the stored port over the 99999 the user is
  // to correct.
  EXPECT_EQ(core.requests_of(REQ_GET_SERVER_CONFIG).size(), loads);
  EXPECT_EQ(value(port_edit), L"99999");
  close_error_boxes();

  // Correcting one removes its mark; a name the page does not show marks nothing but is still told.
  type(port_edit, L"6010");
  EXPECT_EQ(marked(), std::vector<std::wstring>{L"server_settings_path_edit"});
  apply();
  CParamBag unknown;
  CParamBag one;
  // Neither a value nor a code this time: the name alone has to be enough for the refusal to be
  // told.
  one.Set(CParamValue(1, std::wstring(L"no_such_parameter")));
  unknown.Set(CParamValue(1, one.Serialize()));
  forget_boxes();
  dlg()->OnServerConfigRejected(&unknown);
  gui.pump();
  // The mark that was still on the path edit is gone as well, so marks of an earlier refusal do
  // not mix with those of a later one.
  EXPECT_TRUE(marked().empty());
  EXPECT_EQ(error_boxes(), std::vector<std::wstring>{L"Invalid parameter has specified."});
  close_error_boxes();
}

// The server's refusal of one parameter: its name and the server's code (0: none given).
struct refusal {
  const wchar_t* parameter;
  uint32_t code;
};

// Builds the answer for OnServerConfigRejected, numbering the entries from 1 in the order given.
// For {server_port, 103} and {log_path, 0} the result has keys 1 and 2, and only the first entry
// carries a code.
CParamBag RefusalBag(const std::vector<refusal>& refused) {
  CParamBag bag;
  int key = 1;
  for (const refusal& r : refused) {
    CParamBag one;
    one.Set(CParamValue(1, std::wstring(r.parameter)));
    one.Set(CParamValue(2, std::wstring(L"sent value")));
    // Code 0 leaves the key out instead of sending a zero, which is how a refusal without a reason
    // looks to the page.
    if (r.code != 0) one.Set(CParamValue(3, r.code));
    bag.Set(CParamValue(key++, one.Serialize()));
  }
  return bag;
}

TEST_F(server_options, a_refusal_marks_exactly_the_controls_bound_to_the_refused_names) {
  constexpr uint32_t unknown_name = 101, broke_the_rule = 103;
  const std::wstring any_value = L"Invalid parameter has specified.";
  const std::wstring range_rule =
      L"A port range goes from a lower to a higher port between 1 and 65535 and holds at least 1,000 ports.";
  const wchar_t* udp[] = {L"server_settings_udp_range_min", L"server_settings_udp_range_max"};
  const wchar_t* tcp[] = {L"server_settings_tcp_range_min", L"server_settings_tcp_range_max"};
  const wchar_t* path_edit = L"server_settings_path_edit";
  struct refusal_case {
    const char* name;
    std::vector<refusal> refused;
    std::vector<std::wstring> marked;
    // The text of the single box. The range rule is told only when a range was refused with code
    // 103: a range with another code or none, or the port with 103, gets the general text, and a
    // port refused together with such a range gets the range rule.
    std::wstring message;
  };
  const refusal_case cases[] = {
      {"a udp range under 1,000 ports", {{L"udp_port_range", broke_the_rule}}, {udp[0], udp[1]}, range_rule},
      {"the port alone", {{L"server_port", broke_the_rule}}, {port_edit}, any_value},
      {"a tcp range the server does not know", {{L"server_port_range", unknown_name}}, {tcp[0], tcp[1]}, any_value},
      {"a range refused without a reason", {{L"udp_port_range", 0}}, {udp[0], udp[1]}, any_value},
      {"the port and a range",
       {{L"server_port", broke_the_rule}, {L"server_port_range", broke_the_rule}},
       {port_edit, tcp[0], tcp[1]},
       range_rule},
  };
  // A memory device context is enough, because the window only sets a text colour on it and
  // nothing is painted.
  const HDC dc = ::CreateCompatibleDC(nullptr);
  // Whether the window colours the control's text red, as it does a marked one's.
  const auto red = [&](const wchar_t* name) {
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::SendMessageW(window(), WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(window_of(name)));
    // The colour is put back to black before the window is asked, so red set for an earlier
    // control cannot be taken for this one's.
    return ::GetTextColor(dc) == RGB(255, 0, 0);
  };
  // Opened once for all the cases, so a mark that outlived its own case would show up in the next
  // one's comparison.
  open_page(PAGE_SERVER_SETTINGS);
  commit_result = 0;
  for (const refusal_case& c : cases) {
    SCOPED_TRACE(c.name);
    type(udp[1], L"5500");
    type(port_edit, L"59007");
    apply();
    ASSERT_TRUE(overlay_shown());
    // Called after the apply, so that the box counted below can only be the refusal's.
    forget_boxes();
    CParamBag refused = RefusalBag(c.refused);
    dlg()->OnServerConfigRejected(&refused);
    gui.pump();
    EXPECT_EQ(marked(), c.marked);
    EXPECT_EQ(error_boxes(), std::vector<std::wstring>{c.message});
    // Only the marked fields turn red: the others of the page were applied or never sent.
    for (const wchar_t* name : {port_edit, udp[0], udp[1], tcp[0], tcp[1], path_edit})
      EXPECT_EQ(red(name), std::find(c.marked.begin(), c.marked.end(), name) != c.marked.end())
          << std::string(name, name + std::wcslen(name));
    close_error_boxes();
  }
  ::DeleteDC(dc);
}

TEST_F(server_options, a_refused_range_is_one_value_in_its_marks_and_in_the_boxs_place) {
  const wchar_t* udp_min = L"server_settings_udp_range_min";
  const wchar_t* udp_max = L"server_settings_udp_range_max";
  open_page(PAGE_SERVER_SETTINGS);
  commit_result = 0;
  type(udp_max, L"5500");
  apply();
  const size_t asked_before = shell.dialog_requests().size();
  // One refused name, although the page shows it in two edits; the marks and the box's place both
  // have to be worked out from the pair.
  CParamBag refused = RefusalBag({{L"udp_port_range", 103}});
  dlg()->OnServerConfigRejected(&refused);
  gui.pump();
  ASSERT_EQ(marked(), (std::vector<std::wstring>{udp_min, udp_max}));

  // The box keeps clear of the two bounds, not of the whole page.
  const std::vector<CParamBag> requests = shell.dialog_requests();
  ASSERT_EQ(requests.size(), asked_before + 1);
  const rect32 clear = requests.back().Get(dialog_codes::key_keep_clear).GetRect();
  RECT lower{}, upper{};
  ::GetWindowRect(window_of(udp_min), &lower);
  ::GetWindowRect(window_of(udp_max), &upper);
  // The kept-clear area is the smallest rectangle around both edits. With the lower bound's edit
  // from 100 to 160 and the upper's from 180 to 240 it would run from 100 to 240.
  EXPECT_EQ(clear.left, lower.left);
  EXPECT_EQ(clear.right, upper.right);
  // Top and bottom are taken from whichever edit reaches further, so the check holds even if the
  // two are not exactly level.
  EXPECT_EQ(clear.top, std::min(lower.top, upper.top));
  EXPECT_EQ(clear.bottom, std::max(lower.bottom, upper.bottom));
  close_error_boxes();

  // Correcting either bound corrects the range: both marks go.
  type(udp_min, L"4000");
  EXPECT_TRUE(marked().empty());
}

TEST_F(server_options, leaving_a_changed_page_applies_it_first_and_cancel_takes_the_stored_values_back) {
  open_page(PAGE_SERVER_SETTINGS);
  type(port_edit, L"6010");
  press(L"server_options_cancel_button");
  // 6005 is the stored port; nothing has been applied yet, so the typed 6010 is simply lost.
  EXPECT_EQ(value(port_edit), L"6005");
  EXPECT_FALSE(apply_enabled());

  commit_result = 0;
  type(port_edit, L"6010");
  click(L"server_options_server_info_button");
  // Choosing another page with a change pending does not switch at once but asks first; the
  // assertion keeps the answer below from going to a box that is not there.
  ASSERT_NE(question(1013), nullptr);
  answer(1013, 1);
  // Answer 1 sends the change before the page is left.
  EXPECT_EQ(sent_pairs().at(L"server_port"), L"6010");
  EXPECT_TRUE(overlay_shown());
  CParamBag none;
  dlg()->OnServerConfigCommitted(&none);
  gui.pump();
  EXPECT_FALSE(overlay_shown());
  // The choice made before the commit is carried out only now that the server has stored the
  // values. With no choice pending, a commit ends on the same page.
  EXPECT_EQ(dlg()->GetCurrentPage(), PAGE_SERVER_INFO);
}

}  // namespace
}  // namespace pls
