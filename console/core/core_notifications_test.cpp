// What the core module tells the views: session notifications with their module state made first, commit
// answers, and a room registration through a Central Server stand-in that ends with the room added.
#include <gtest/gtest.h>

#include "console/client/sdk.h"
#include "console/core/control_client_init.h"
#include "console/core/core_module.h"
#include "console/core/core_state.h"
#include "console/core/room_messages.h"
#include "console/engine/testing/core_module_testutil.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/registry_settings.h"
#include "console/shell/request_codes.h"
#include "engine/net_testutil.h"
#include "server/control_protocol/control_protocol.h"
#include "tools/central_standin/central_standin.h"

namespace pls {
namespace {

using testing::core_module_test;

class core_notifications : public core_module_test {
 protected:
  void SetUp() override {
    core_module_test::SetUp();
    start_console();
    ASSERT_GE(wait_for(3136), 0);  // the local session is in
  }
  // A snapshot of the local session's server, as the views' requests would hold one.
  client::ctrl_snapshot* snapshot_of(int32_t kind, const std::string& room) {
    client::ctrl_snapshot* s = nullptr;
    EXPECT_EQ(client::sdk_get_snapshot(CoreModuleCurrentSession(), kind, room.c_str(), 0, &s), client::sdk_ok);
    return s;
  }
};

TEST_F(core_notifications, a_refused_login_of_the_current_session_is_cleared_before_the_views_hear_of_it) {
  std::optional<int32_t> current_at_refusal;
  on_heard = [&](const testing::heard_message& h) {
    if (h.message == bus_notification && h.code == NTF_LOGIN_FAILED) current_at_refusal = CoreModuleCurrentSession();
  };
  const size_t from = heard.size();
  CParamBag open;
  open.Set(CParamValue(1, uint8_t{0}));
  open.Set(CParamValue(2, uint8_t{3}));
  open.Set(CParamValue(3, "127.0.0.1"));
  open.Set(CParamValue(4, static_cast<int16_t>(main_port_)));
  open.Set(CParamValue(5, admin));
  open.Set(CParamValue(6, "wrong"));
  EXPECT_FALSE(request(REQ_OPEN_SESSION, open).Get(255).GetLength());
  const int refused = wait_for(3137, from);
  ASSERT_GE(refused, 0);
  EXPECT_EQ(RoomMsgGetStatusText(heard[refused].bag), "wrong_logon");
  ASSERT_TRUE(current_at_refusal);
  EXPECT_EQ(*current_at_refusal, -1);
}

TEST_F(core_notifications, commit_answers_name_what_was_refused_or_report_a_failure) {
  client::ctrl_snapshot* profile = snapshot_of(client::snapshot_kind_profile, "Lobby");
  client::ctrl_snapshot* server = snapshot_of(client::snapshot_kind_config, "");
  client::ctrl_snapshot* room = snapshot_of(client::snapshot_kind_config, "Lobby");
  ASSERT_TRUE(profile && server && room);

  client::commit_result email;
  email.failures.push_back({});
  email.failures[0].field_id = control_profile_item::email;
  email.failures[0].text = "not-an-address";
  client::commit_result extensions;
  extensions.failures.push_back({});
  extensions.failures[0].field_id = control_profile_item::extensions;
  extensions.failures[0].text = "7";
  const client::commit_result none;

  struct row {
    client::ctrl_snapshot* snapshot;
    const client::commit_result* result;
    int code;
    size_t count;
  };
  for (const row& r : {row{profile, &email, 3190, 2}, row{profile, &extensions, 3190, 3}, row{server, &none, 3166, 0},
                       row{room, &none, 3189, 1}, row{profile, &none, 3189, 1}}) {
    SCOPED_TRACE(r.code);
    const size_t from = heard.size();
    OnSnapshotEvent(r.snapshot, 3, r.result);
    const int at = wait_for(r.code, from, 5000);
    ASSERT_GE(at, 0);
    const CParamBag& bag = heard[at].bag;
    EXPECT_EQ(bag.GetCount(), r.count);
    if (r.code != NTF_SERVER_CONFIG_FAILED) {
      EXPECT_EQ(bag.Get(1).GetString(), "Lobby");
    }
  }
  const size_t from = heard.size();
  OnSnapshotEvent(profile, 3, &email);
  const CParamBag refused = heard[wait_for(3190, from, 5000)].bag;
  const CParamBag field = refused.Get(2).GetBag();
  EXPECT_EQ(field.Get(1).GetString(), "profile_email");
  EXPECT_EQ(field.Get(2).GetString(), "not-an-address");
  OnSnapshotEvent(profile, 3, &extensions);
  const CParamBag two = heard[wait_for(3190, from + 1, 5000)].bag;
  EXPECT_EQ(two.Get(2).GetBag().Get(1).GetString(), "profile_extensions_1");
  EXPECT_EQ(two.Get(3).GetBag().Get(1).GetString(), "profile_extensions_2");
  // A configuration that arrived is told by its code alone.
  for (const auto& [snapshot, code] : {std::pair{server, 3164}, std::pair{room, 3174}}) {
    const size_t before = heard.size();
    OnSnapshotEvent(snapshot, 1, nullptr);
    const int at = wait_for(code, before, 5000);
    ASSERT_GE(at, 0) << code;
    EXPECT_FALSE(heard[at].had_bag);
  }
  for (client::ctrl_snapshot* s : {profile, server, room}) client::sdk_release_snapshot(s);
}

// Sessions come and go on the client's threads while the views keep asking: nothing may race (run under
// ThreadSanitizer) and nothing may be left behind at shut-down.
TEST_F(core_notifications, sessions_connecting_and_finishing_while_requests_run) {
  int started = 0;
  int finished = 0;
  on_heard = [&](const testing::heard_message& h) {
    if (h.message == bus_notification && h.code == NTF_SESSION_FINISHED && RoomMsgGetSessionKind(h.bag) == 3)
      ++finished;
    // A view answering a log-in at once, as the main window does.
    if (h.message == bus_notification && h.code == NTF_SESSION_LOGGED_IN) {
      CParamBag rooms;
      rooms.Set(CParamValue(1, RoomMsgGetSessionId(h.bag)));
      rooms.Set(CParamValue(2, "Lobby"));
      request(REQ_GET_OPLIST, rooms);
    }
  };
  for (int i = 0; i < 200; ++i) {
    CParamBag open;
    open.Set(CParamValue(1, uint8_t{0}));
    open.Set(CParamValue(2, uint8_t{3}));
    open.Set(CParamValue(3, "127.0.0.1"));
    open.Set(CParamValue(4, static_cast<int16_t>(main_port_)));
    open.Set(CParamValue(5, admin));
    open.Set(CParamValue(6, admin_password));
    ASSERT_FALSE(request(REQ_OPEN_SESSION, open).Get(255).GetLength()) << i;
    ++started;
    const int32_t id = CoreModuleCurrentSession();
    CParamBag ask;
    ask.Set(CParamValue(1, "server_port"));
    request(REQ_GET_SERVER_CONFIG, ask);
    CParamBag state;
    state.Set(CParamValue(1, id));
    request(REQ_GET_SERVER_STATE, state);
    pump();
    CParamBag close;
    close.Set(CParamValue(1, id));
    request(i % 2 ? REQ_CLOSE_SESSION : REQ_DISCONNECT_SESSION, close);
    // The next run starts once this one has ended.
    ASSERT_TRUE(wait_until(
        [&] {
          pump();
          return finished >= started;
        },
        20000))
        << i;
  }
  EXPECT_TRUE(wait_until(
      [&] {
        pump();
        return finished >= started;
      },
      60000))
      << finished << " of " << started;

  stop_console();
  EXPECT_EQ(CoreModuleSnapshotCount(), 0);
}

// The console's Central Server setting points at a stand-in that registers any name.
class core_registration : public core_module_test {
 protected:
  void SetUp() override {
    core_module_test::SetUp();
    central_standin_script script;
    script.registration = true;
    standin_ = std::make_unique<central_standin>(script);
    ASSERT_TRUE(standin_->start());
    settings.set_string(registry_root::user, registry_settings::key_path, central_server_host_value, "127.0.0.1");
    settings.set_dword(registry_root::user, registry_settings::key_path, central_server_port_value,
                       standin_->auth_port());
    start_console();
    ASSERT_GE(wait_for(3136), 0);
  }
  void TearDown() override {
    core_module_test::TearDown();
    standin_.reset();
  }
  std::unique_ptr<central_standin> standin_;
};

TEST_F(core_registration, a_registered_room_is_added_to_the_current_server_with_its_password) {
  const size_t from = heard.size();
  CParamBag create;
  create.Set(CParamValue(1, "NewRoom"));
  create.Set(CParamValue(2, "Reg-pass-42"));
  create.Set(CParamValue(3, "owner@example.org"));
  create.Set(CParamValue(4, "http://example.org/"));
  create.Set(CParamValue(5, "A room"));
  create.Set(CParamValue(6, int32_t{0}));
  create.Set(CParamValue(7, "de"));
  EXPECT_EQ(request(REQ_CREATE_ROOM, create).GetCount(), 7u);  // no answer at once
  ASSERT_TRUE(standin_->wait_for_log("register room=NewRoom", 10000));

  int registered = -1;
  int added = -1;
  wait_until(
      [&] {
        pump();
        for (size_t i = from; i < heard.size(); ++i) {
          if (heard[i].message != bus_notification || heard[i].code != NTF_OPERATION_RESULT) continue;
          const int event = NotifyMsgGetEvent(heard[i].bag);
          if (event == 11) registered = static_cast<int>(i);
          if (event == 2) added = static_cast<int>(i);
        }
        return registered >= 0 && added >= 0;
      },
      20000);
  ASSERT_GE(registered, 0) << "no registration result";
  EXPECT_EQ(NotifyMsgGetResult(heard[registered].bag), 0);
  EXPECT_FALSE(heard[registered].bag.Get(1).GetLength());  // a registration belongs to no session
  ASSERT_GE(added, 0) << "the room was not added";
  EXPECT_EQ(NotifyMsgGetResult(heard[added].bag), 0);
  EXPECT_EQ(NotifyMsgGetTextW(heard[added].bag), L"NewRoom");
  // The server holds the room with the password given at registration.
  EXPECT_TRUE(wait_until([&] {
    control_room_record r;
    return control().room_copy("NewRoom", r) && r.info.logon_password == "Reg-pass-42";
  }));
}

// Only the Central Server client's answer to a registration this console sent adds a room: the same
// result from a server session, or one for a room nobody registered, changes nothing and tells no view.
TEST_F(core_registration, a_registration_result_nobody_asked_for_adds_no_room) {
  struct row {
    const char* what;
    int32_t session_id;
    const char* room;
  };
  const int32_t server_session = CoreModuleCurrentSession();
  const row rows[] = {
      {"from a server session", server_session, "X"},
      {"for a room never registered", 0, "Y"},
  };
  const size_t from = heard.size();
  for (const row& r : rows) OnOperationResult(11, r.session_id, r.room, 0);
  // A real registration after them shows what reaching the views and the server looks like.
  CParamBag create;
  create.Set(CParamValue(1, "Real"));
  create.Set(CParamValue(2, "Reg-pass-7"));
  request(REQ_CREATE_ROOM, create);
  ASSERT_TRUE(wait_until(
      [&] {
        pump();
        control_room_record r;
        return control().room_copy("Real", r);
      },
      20000));
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    control_room_record record;
    EXPECT_FALSE(control().room_copy(r.room, record));
  }
  for (size_t i = from; i < heard.size(); ++i) {
    if (heard[i].message != bus_notification || heard[i].code != NTF_OPERATION_RESULT) continue;
    EXPECT_EQ(NotifyMsgGetTextW(heard[i].bag), L"Real");
  }
  // The password went with its answer: the same answer again adds nothing.
  EXPECT_EQ(state().registration_passwords.count("real"), 0u);
}

}  // namespace
}  // namespace pls
