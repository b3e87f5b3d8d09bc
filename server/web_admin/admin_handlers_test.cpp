/*
 * Tests the administration forms end to end: each post is built as raw HTTP text, parsed by the
 * real request class and given to a real handler. The handler changes the fixture room through
 * host_control, which also records the calls and can be told to refuse them. A test then checks
 * both sides, the answer (status, error codes in the redirect) and the room's stored lists or
 * settings. Three tests at the end need no fixture room: they check the shipped pages' setting
 * names, one error text and the text form of the code list.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "engine/config_file.h"
#include "engine/password_hash.h"
#include "engine/utils.h"
#include "server/rooms/config_params.h"
#include "server/rooms/control_interfaces.h"
#include "server/rooms/roles_manager.h"
#include "server/web/http_message.h"
#include "server/web_admin/banlist_handler.h"
#include "server/web_admin/config_handler.h"
#include "server/web_admin/oplist_handler.h"
#include "server/web_admin/web_admin_testutil.h"
#include "tools/web_admin_host/host_control.h"

namespace pls {
namespace {

// The three handlers over the fixture room, with a control interface that applies the changes to the
// room's data and records every call.
class admin_handlers : public ::testing::Test {
 protected:
  // The handlers and the control take pointers into profile and control, so those two must be
  // declared before them: members are constructed in declaration order, whatever the order written
  // here.
  admin_handlers()
      : control(&profile.rooms(), nullptr),
        oplist(&control, &profile.rooms()),
        banlist(&control, &profile.rooms()),
        config(&control, &profile.rooms()) {}

  // Posts `body` to `handler` as the fixture room; false when the handler declined.
  bool post(resource_handler& handler, const std::string& body,
            const std::string& target = "/page.shtml?%24OplistGroupStart=20", const std::string& room = test_room) {
    // Only the room name varies; the password is the fixture room's in every post. The body length
    // is computed because the parser has to find one complete message in the text.
    std::string raw = "POST " + target + " HTTP/1.1\r\nHost: admin.test:8443\r\nAuthorization: Basic " +
                      base64_encode(room + ":" + test_room_password) +
                      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // A new request for each post, so that no header or body of the one before remains in the
    // member.
    request = http_request(true);
    EXPECT_EQ(request.split_message(raw), http_message::split_ok);
    response.clear();
    return handler.handle(request, response, 1);
  }
  // The error codes of the redirect that answered the last post.
  std::string redirect_errors() {
    // These expectations do not end the test, so after an answer that is no redirect the code goes
    // on and the comparison of the codes normally fails as well.
    EXPECT_EQ(response.status(), 303);
    http_url location(true);
    EXPECT_TRUE(location.parse(response.headers.get("Location")));
    // The value comes back decoded, so tests compare it with plain text such as "28, 29". A
    // redirect without the field is expected to read as "".
    return location.query().get("$InputErrors");
  }
  roles_manager& roles() { return *profile.rooms().get_room_roles(test_room); }
  std::vector<std::string> ban_nicks_and_addresses() {
    std::vector<ban_list_item> page;
    // A count of -1 takes the whole list from position 0.
    roles().get_banlist_page(page, 0, -1);
    std::vector<std::string> out;
    // Each rule is shown by its nick, or by its address when it has none, so that one list of
    // strings shows the order of mixed rules.
    for (const auto& item : page) out.push_back(item.record.nick.empty() ? item.record.address : item.record.nick);
    return out;
  }
  uint64_t ban_id(size_t index) {
    std::vector<ban_list_item> page;
    roles().get_banlist_page(page, static_cast<int32_t>(index), 1);
    // at() throws when there is no rule at the index, which fails the test instead of reading past
    // the end.
    return page.at(0).id;
  }
  // An action posted while the control server refuses with `refusal`, and the error codes it returns with.
  struct refusal_row {
    int32_t refusal;
    // Begins with the action's name, because it is appended directly after "PLS_HANDLER_ACTION=".
    std::string fields;
    std::string errors;
  };
  void expect_refusals(resource_handler& handler, const std::string& name, const std::vector<refusal_row>& rows) {
    for (const refusal_row& r : rows) {
      // The refusal stays set after the last row, so a later change in the same test is refused
      // too unless the test sets it back to 0.
      control.set_refusal(r.refusal);
      // A failed ASSERT leaves only this helper; the calling test goes on with its next statement.
      ASSERT_TRUE(post(handler, "PLS_HANDLER=" + name + "&PLS_HANDLER_ACTION=" + r.fields));
      EXPECT_EQ(redirect_errors(), r.errors) << r.refusal << " " << r.fields;
    }
  }
  std::string stored(const std::string& key) { return profile.rooms().get_room_config(test_room)->get_value(key); }

  admin_fixture_profile profile;
  host_control control;
  oplist_handler oplist;
  banlist_handler banlist;
  config_handler config;
  http_request request{true};
  http_response response;
};

TEST_F(admin_handlers, form_protocol_errors_answer_the_error_page_and_change_nothing) {
  // Handler names are compared with their case, and a name that is not this handler's own makes it
  // decline. That differs from the rows below, which the handler does answer, with an error page.
  EXPECT_FALSE(post(oplist, "PLS_HANDLER=OPLIST_HANDLER&PLS_HANDLER_ACTION=Add&Nick=x&Role=owner"));
  EXPECT_FALSE(post(oplist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Add&Nick=x"));
  struct row {
    resource_handler* handler;
    std::string body;
    std::string title;
    std::string message;
  };
  // Each row stops at a different check: no action at all, an action in the wrong case ("add" for
  // "Add"), and then actions that lack a required field. The Update of the op list lacks OldNick,
  // and MoveRecord has a Key but neither AbsPosition nor Offset.
  const std::vector<row> rows = {
      {&banlist, "PLS_HANDLER=banlist_handler", "banlist_handler error",
       "Request does not contain information about required handler action."},
      {&oplist, "PLS_HANDLER=oplist_handler&PLS_HANDLER_ACTION=add&Nick=x&Role=owner", "oplist_handler error",
       "Requested handler action is unknown. See handler's documentation for the list of supported actions."},
      {&oplist, "PLS_HANDLER=oplist_handler&PLS_HANDLER_ACTION=Update&Nick=x&Role=owner", "oplist_handler error",
       "Some of the required handler's parameters are not set."},
      {&banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=MoveRecord&Key=1", "banlist_handler error",
       "Some of the required handler's parameters are not set."},
      {&config, "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=Update", "config_handler error",
       "Some of the required handler's parameters are not set."},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(post(*r.handler, r.body)) << r.body;
    EXPECT_EQ(response.status(), 200) << r.body;
    EXPECT_NE(response.body.find("<TITLE>" + r.title + "</TITLE>"), std::string::npos) << r.body;
    // The expected text goes through html_escape because the error page escapes its message too.
    // Some rows give only the beginning of the message, so it is searched for and not compared
    // whole.
    EXPECT_NE(response.body.find(html_escape(r.message)), std::string::npos) << r.body;
  }
  // None of the rows reached the control interface, so the checks come before any change to the
  // room.
  EXPECT_TRUE(control.calls().empty());
}

TEST_F(admin_handlers, oplist_add_validates_and_returns_to_the_posting_page) {
  ASSERT_TRUE(post(oplist, "PLS_HANDLER=oplist_handler&PLS_HANDLER_ACTION=Add&Nick=alice&Role=Owner"));
  // The whole field is compared: the address is relative, and a change without errors adds no
  // "$InputErrors" to it.
  EXPECT_EQ(response.headers.get("Location"), "/page.shtml?%24OplistGroupStart=20");
  EXPECT_EQ(roles().get_role("alice"), ROLE_OWNER);

  struct row {
    std::string fields;
    std::string errors;
  };
  // Several bad fields are reported together, the nick's code before the role's. In the last row
  // "+" decodes to a space, which a nick may not contain.
  const std::vector<row> rows = {
      {"Nick=bob&Role=admin", "29"},
      {"Nick=&Role=boss", "28, 29"},
      {"Nick=two+words&Role=friend", "28"},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(post(oplist, "PLS_HANDLER=oplist_handler&PLS_HANDLER_ACTION=Add&" + r.fields));
    EXPECT_EQ(redirect_errors(), r.errors) << r.fields;
    // The redirect keeps the page's own fields beside the errors.
    EXPECT_NE(response.headers.get("Location").find("%24OplistGroupStart=20"), std::string::npos);
  }
  // The fixture's 25 entries and alice; the three refused rows added nothing.
  EXPECT_EQ(roles().oplist_size(), 26);
}

TEST_F(admin_handlers, oplist_changes_report_what_the_control_server_answered) {
  // OldNick and Nick are the same here, so only the role changes and the entry must not count as a
  // clash with itself.
  ASSERT_TRUE(
      post(oplist, "PLS_HANDLER=oplist_handler&PLS_HANDLER_ACTION=Update&OldNick=member03&Nick=member03&Role=opplus"));
  EXPECT_EQ(redirect_errors(), "");
  EXPECT_EQ(roles().get_role("member03"), ROLE_OPPLUS);
  // The field decodes to "member01, member02 nobody", which mixes both separators. A name that is
  // not on the list is passed over without an error.
  ASSERT_TRUE(post(oplist, "PLS_HANDLER=oplist_handler&PLS_HANDLER_ACTION=Delete&Nicks=member01%2C+member02+nobody"));
  EXPECT_EQ(redirect_errors(), "");
  // A nick without an entry has the role of an ordinary user, which is how the test sees that the
  // entry is gone.
  EXPECT_EQ(roles().get_role("member01"), ROLE_USER);
  EXPECT_EQ(roles().get_role("member02"), ROLE_USER);
  // 25 entries less the two that were deleted; "nobody" did not count.
  EXPECT_EQ(roles().oplist_size(), 23);

  // A room that is not available, then a file that could not be written (the change undone): the page
  // must not blame the room for the disk.
  expect_refusals(oplist, "oplist_handler",
                  {
                      {1, "Update&OldNick=member04&Nick=member04&Role=owner", "35"},
                      {1, "Add&Nick=carol&Role=friend", "52"},
                      {1, "Delete&Nicks=member05", "52"},
                      {change_not_written, "Update&OldNick=member04&Nick=member04&Role=owner", "53"},
                      {change_not_written, "Add&Nick=carol&Role=friend", "53"},
                      {change_not_written, "Delete&Nicks=member05", "53"},
                  });
  // Still 23 after six refused changes, so neither the additions nor the deletions took effect.
  EXPECT_EQ(roles().oplist_size(), 23);
}

TEST_F(admin_handlers, banlist_changes_that_were_not_stored_say_why) {
  // With refusal 1 an addition, an update and a move each have a code of their own, while both
  // kinds of deletion share 52. When the file could not be written all of them give 53. The ids
  // are read while the rows are built and stay valid, because no row changes the list.
  const std::vector<refusal_row> refused = {
      {1, "Add&Nick=x", "36"},
      {1, "Update&Key=" + std::to_string(ban_id(0)) + "&Nick=x", "37"},
      {1, "MoveRecord&Key=" + std::to_string(ban_id(0)) + "&AbsPosition=-1", "38"},
      {1, "Delete&RecordsKeys=" + std::to_string(ban_id(0)), "52"},
      {1, "Delete&RecordsKeys=*", "52"},
      {change_not_written, "Add&Nick=x", "53"},
      {change_not_written, "Update&Key=" + std::to_string(ban_id(0)) + "&Nick=x", "53"},
      {change_not_written, "MoveRecord&Key=" + std::to_string(ban_id(0)) + "&AbsPosition=-1", "53"},
      {change_not_written, "Delete&RecordsKeys=" + std::to_string(ban_id(0)), "53"},
      {change_not_written, "Delete&RecordsKeys=*", "53"},
  };
  const std::vector<std::string> before = ban_nicks_and_addresses();
  expect_refusals(banlist, "banlist_handler", refused);
  // The order is compared as well as the content, so a move that was carried out despite the
  // refusal would show.
  EXPECT_EQ(ban_nicks_and_addresses(), before);
}

TEST_F(admin_handlers, banlist_add_builds_the_rule_from_the_form) {
  // Only the address is given, so the checks below show the defaults: the top position, a mask for
  // that single address, deny, and no expiry.
  ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Add&IpAddress=10.9.9.9"));
  EXPECT_EQ(redirect_errors(), "");
  std::vector<ban_list_item> top;
  roles().get_banlist_page(top, 0, 1);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].record.address, "10.9.9.9");
  EXPECT_EQ(top[0].record.mask, "255.255.255.255");
  EXPECT_EQ(top[0].record.action, BAN_DENY);
  EXPECT_EQ(top[0].record.period, BAN_NO_EXPIRE);

  // Where=-1 puts the rule at the end of the list, where the default is the top.
  ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Add&Nick=last&Action=allow&Where=-1"));
  EXPECT_EQ(ban_nicks_and_addresses().back(), "last");

  struct row {
    std::string fields;
    std::string errors;
  };
  // Empty fields count as present, so the first row passes the check for required fields and gets
  // 34 from the action itself. Actions are case-sensitive ("Deny" is refused), unlike the role
  // names of the op list. A bad address hides the bad mask beside it and gives only 31, while a
  // bad nick and a bad address are both reported.
  const std::vector<row> rows = {
      {"Nick=&IpAddress=", "34"},
      {"Nick=x&Action=Deny", "30"},
      {"Nick=x&Expire=week", "33"},
      {"IpAddress=300.1.1.1&IpMask=nonsense", "31"},
      {"IpAddress=10.0.0.2&IpMask=255.0", "32"},
      {"Nick=bad+nick&IpAddress=1.2.3", "28, 31"},
  };
  // Counted after the two additions above, so the comparison below covers the refused rows alone.
  size_t before = ban_nicks_and_addresses().size();
  for (const row& r : rows) {
    ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Add&" + r.fields));
    EXPECT_EQ(redirect_errors(), r.errors) << r.fields;
  }
  EXPECT_EQ(ban_nicks_and_addresses().size(), before);

  // A position that is no number gets a plain 400 and no redirect, unlike the field errors above,
  // which return to the page with a code.
  ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Add&Nick=x&Where=top"));
  EXPECT_EQ(response.status(), 400);
}

TEST_F(admin_handlers, banlist_moves_updates_and_deletes_by_id) {
  // The fixture's rules: spammer, 10.0.0.1, a$b\(c)<i>.
  std::string move = "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=MoveRecord&Key=";
  // The id is looked up again before each move, because an index names a different rule once the
  // order has changed.
  ASSERT_TRUE(post(banlist, move + std::to_string(ban_id(2)) + "&AbsPosition=0"));
  EXPECT_EQ(ban_nicks_and_addresses(), (std::vector<std::string>{"a$b\\(c)<i>", "spammer", "10.0.0.1"}));
  // AbsPosition=-1 means the end of the list, as Where=-1 does for an addition.
  ASSERT_TRUE(post(banlist, move + std::to_string(ban_id(0)) + "&AbsPosition=-1"));
  EXPECT_EQ(ban_nicks_and_addresses(), (std::vector<std::string>{"spammer", "10.0.0.1", "a$b\\(c)<i>"}));
  ASSERT_TRUE(post(banlist, move + std::to_string(ban_id(1)) + "&Offset=-1"));
  EXPECT_EQ(ban_nicks_and_addresses(), (std::vector<std::string>{"10.0.0.1", "spammer", "a$b\\(c)<i>"}));
  // An offset of 0 is accepted and leaves the order as it was.
  ASSERT_TRUE(post(banlist, move + std::to_string(ban_id(1)) + "&Offset=0"));
  EXPECT_EQ(ban_nicks_and_addresses(), (std::vector<std::string>{"10.0.0.1", "spammer", "a$b\\(c)<i>"}));
  // No rule has the id 999, so the move is answered with its own code, just as the update below is
  // with 37.
  ASSERT_TRUE(post(banlist, move + "999&Offset=1"));
  EXPECT_EQ(redirect_errors(), "38");

  ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Update&Key=999&Nick=x"));
  EXPECT_EQ(redirect_errors(), "37");
  ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Update&Key=" + std::to_string(ban_id(1)) +
                                "&Nick=renamed"));
  EXPECT_EQ(redirect_errors(), "");
  EXPECT_EQ(ban_nicks_and_addresses()[1], "renamed");

  // Deletes the first and the third rule in one post. The unknown id 424242 is passed over and
  // does not stop the other two.
  ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Delete&RecordsKeys=" +
                                std::to_string(ban_id(0)) + "%2C+" + std::to_string(ban_id(2)) + "+424242"));
  EXPECT_EQ(ban_nicks_and_addresses(), (std::vector<std::string>{"renamed"}));
  // "*" stands for the whole list, so the one rule that is left goes without its id being named.
  ASSERT_TRUE(post(banlist, "PLS_HANDLER=banlist_handler&PLS_HANDLER_ACTION=Delete&RecordsKeys=*"));
  EXPECT_TRUE(ban_nicks_and_addresses().empty());
}

// What the schema refuses is named on the page the form returns to (one code per field, and the names of
// the fields that are no setting of the page), and the rest of the form is stored: answered as a stored
// change, the refused values were lost without a word.
TEST_F(admin_handlers, settings_update_sends_unticked_switches_as_off_and_names_what_the_schema_refuses) {
  // UpdatedParams lists the settings the form covers. spam_protection is listed but has no field
  // of its own, as a browser sends nothing for an unticked box, so it is stored as off.
  ASSERT_TRUE(post(config,
                   "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=Update&UpdatedParams=spam_protection%2Cdisable_cams"
                   "+no_such_key%2C+motd+remote_access_password+talk_time_limit&disable_cams=on&no_such_key=1"
                   "&motd=hello&remote_access_password=stolen&talk_time_limit=abc"));
  // Two names are no setting of the page, yet 54 appears once; the names themselves travel in the
  // second field. 58 is for "abc" as the talk time.
  EXPECT_EQ(redirect_errors(), "54, 58");
  http_url location(true);
  ASSERT_TRUE(location.parse(response.headers.get("Location")));
  EXPECT_EQ(location.query().get("$UnknownSettings"), "no_such_key remote_access_password");
  EXPECT_EQ(stored("spam_protection"), "off");
  EXPECT_EQ(stored("disable_cams"), "on");
  EXPECT_EQ(stored("motd"), "hello");
  // The password is stored in a form that password_matches checks, so the test asks whether the
  // old one still fits and does not compare strings.
  EXPECT_TRUE(password_matches(stored("remote_access_password"), test_room_password));
  auto calls = control.calls();
  // The three accepted settings reach the control server in a single call, in the order of the
  // list, and the refused ones are absent from it.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].detail, "spam_protection=off;disable_cams=on;motd=hello;");

  struct row {
    std::string field;
    std::string value;
    std::string errors;
    std::string stored;  // the setting afterwards; empty: as it was
  };
  const row rows[] = {
      {"default_ban_time", "0", "", "hour"},
      {"default_ban_time", "5", "", "year"},
      // Past the menu, or its word the rule lacks: refused, where it became "month" without a word.
      {"default_ban_time", "9", "56", ""},
      {"default_ban_time", "2", "56", ""},
      {"default_ban_time", "x", "56", ""},
      {"talk_time_limit", "99999999", "58", ""},
      {"talk_time_limit", "-1", "58", ""},
      {"talk_time_limit", "5", "58", ""},
      {"block_mic_time", "59", "59", ""},
      {"punish_expire_time", "259201", "60", ""},
      {"line_breaks_count", "21", "61", ""},
      {"deny_bots", "maybe", "57", ""},
      {"motd", std::string(16001, 'm'), "55", ""},
      {"talk_time_limit", "0", "", "0"},
  };
  for (const row& r : rows) {
    // Read again for each row, since accepted rows change the room: once "5" has stored "year",
    // the refused values after it must leave "year" in place.
    const std::string before = stored(r.field);
    ASSERT_TRUE(post(config, "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=Update&UpdatedParams=" + r.field + "&" +
                                 r.field + "=" + r.value));
    // The value is cut to 20 characters in the failure message, because one row sends a text of
    // 16001.
    EXPECT_EQ(redirect_errors(), r.errors) << r.field << "=" << r.value.substr(0, 20);
    EXPECT_EQ(stored(r.field), r.stored.empty() ? before : r.stored) << r.field << "=" << r.value.substr(0, 20);
  }

  // There is no room of this name, so the action answers unauthorized and the handler turns that
  // into a 401 with a Basic challenge.
  ASSERT_TRUE(post(config, "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=Update&UpdatedParams=motd&motd=x",
                   "/settings.shtml", "nowhere"));
  EXPECT_EQ(response.status(), 401);
  EXPECT_EQ(response.headers.get("WWW-Authenticate"), "Basic realm=\"PLS Web-server\"");
}

TEST_F(admin_handlers, restore_defaults_takes_every_visible_name_or_the_known_ones_of_the_list) {
  ASSERT_TRUE(
      post(config, "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=RestoreDefaults&RestoredParams=no_such%2C+motd"));
  // The unknown name is dropped without an error and only motd is passed on, so a setting that was
  // not listed keeps its value.
  EXPECT_EQ(control.calls().back().detail, "motd;");
  EXPECT_EQ(stored("motd"), "");
  EXPECT_EQ(stored("spam_protection"), "on");
  ASSERT_TRUE(post(config, "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=RestoreDefaults&RestoredParams=*"));
  // For "*" the recorded call lists every name that was reset. Each name ends in ";", so the
  // searches below match the end of a name too.
  std::string names = control.calls().back().detail;
  EXPECT_NE(names.find("spam_protection;"), std::string::npos);
  EXPECT_NE(names.find("talk_time_limit;"), std::string::npos);
  // Hidden from room administrators: never reset from a room's pages.
  EXPECT_EQ(names.find("remote_access_password"), std::string::npos);
  EXPECT_EQ(names.find("room_port"), std::string::npos);
  EXPECT_TRUE(password_matches(stored("remote_access_password"), test_room_password));
}

// A settings change the room did not store (the control server undoes one whose file it could not
// write) returns to the page saying that it could not be saved, as a list change does.
TEST_F(admin_handlers, settings_changes_that_were_not_stored_return_the_refusal) {
  const std::string update = "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=Update&UpdatedParams=motd&motd=";
  const std::string restore = "PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=RestoreDefaults&RestoredParams=";
  // Stores a known value first, so that the refused changes below have something they could
  // wrongly replace or reset.
  ASSERT_TRUE(post(config, update + "kept"));
  EXPECT_EQ(redirect_errors(), "");
  control.set_refusal(2);
  struct row {
    std::string body;
    std::string errors;
  };
  const std::vector<row> rows = {
      {update + "lost", "53"},
      {restore + "motd", "53"},
      {restore + "*", "53"},
      // Nothing the schema takes was sent: the field is named, and nothing was refused for the disk.
      {"PLS_HANDLER=config_handler&PLS_HANDLER_ACTION=Update&UpdatedParams=no_such_key&no_such_key=1", "54"},
  };
  for (const row& r : rows) {
    ASSERT_TRUE(post(config, r.body)) << r.body;
    EXPECT_EQ(redirect_errors(), r.errors) << r.body;
    // The message survives the refused update and both refused resets, so a 53 really goes with an
    // unchanged room.
    EXPECT_EQ(stored("motd"), "kept") << r.body;
  }
  // With the refusal lifted the same reset works, so a refused change leaves nothing behind that
  // would block the next one.
  control.set_refusal(0);
  ASSERT_TRUE(post(config, restore + "motd"));
  EXPECT_EQ(redirect_errors(), "");
  EXPECT_EQ(stored("motd"), "");
}

// The shipped pages name room keys in their values and form fields: each is a key of the schema that a
// one-room session sees, so a key renamed in the server and not in a page fails here.
TEST(shipped_pages, every_key_a_page_names_is_a_room_key_of_the_web_administration) {
  // This test has no fixture, so it builds the table of settings itself before it asks validate
  // about any key.
  config_params::build_table();
  const char* source = std::getenv("PLS_SOURCE_DIR");
  // Without PLS_SOURCE_DIR the folder is looked for under the current directory, so the test then
  // has to run from the root of the sources.
  const std::filesystem::path folder = std::string(source ? source : ".") + "/server/web_admin/web-templates";
  // Form fields and values in lower case are settings; the capitalised ones are the handlers' own.
  const std::regex named(R"re((?:Value\("|name=")([a-z_]+)")re");
  size_t keys = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".shtml") continue;
    std::string page;
    ASSERT_GE(read_file(entry.path().string(), page, "rb"), 0) << entry.path();
    // The captured group is the bare key: both Value("motd") and name="motd" give motd. A key that
    // a page names twice is checked and counted twice.
    for (std::sregex_iterator it(page.begin(), page.end(), named), end; it != end; ++it) {
      const std::string key = (*it)[1];
      if (key == "viewport") continue;  // the page's meta element
      ++keys;
      EXPECT_EQ(config_params::validate(key, SCOPE_ROOM, nullptr, 4), PARAM_OK)
          << entry.path().filename() << " names " << key;
    }
  }
  // Without this the test would pass when no page was found or the pattern matched nothing, since
  // the loop would then check no key at all.
  EXPECT_GT(keys, 20u) << "the pages were read";
}

TEST(web_error_text, a_change_that_was_not_saved_says_so_and_does_not_blame_the_room) {
  // Ties the enumerator to its text, because the table lists this code as the plain number 53.
  EXPECT_EQ(web_error_text(ERR_CHANGE_NOT_SAVED),
            "The change could not be saved: the room's file could not be written. Nothing was changed.");
}

TEST(input_error_list, text_form_round_trip) {
  input_error_list list;
  list.add(28);
  list.add(29);
  EXPECT_EQ(list.to_text(), "28, 29");
  input_error_list back;
  back.from_text(list.to_text());
  EXPECT_EQ(back.codes(), list.codes());
  // Reading an empty text empties the list, so the codes of the step before do not remain.
  back.from_text("");
  EXPECT_TRUE(back.empty());
  // 65564 is cut to 16 bits (65564 - 65536 = 28), "x" has no digits and gives 0, the empty piece
  // between the two commas is skipped, and "12abc" gives 12.
  back.from_text("65564,x,,12abc");
  EXPECT_EQ(back.codes(), (std::vector<uint16_t>{28, 0, 12}));
}

}  // namespace
}  // namespace pls
