// Applying a settings page the user did not touch changes nothing the server stores: every page of the
// server options and of a room is loaded from a real server and applied as it came, once with the sample
// values of a new profile and once with values at the ends of their ranges; the server's files and the
// room's profile stay exactly as they were.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/core/core_module.h"
#include "console/main/dialogs/simple_dialogs_module.h"
#include "console/main/factories/control_factories.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/control_wnd.h"
#include "tests/console/headless_console_testutil.h"
#include "tests/console/live_server_testutil.h"

namespace pls {
namespace {

using testing::headless_console;
using testing::live_server;
using testing::live_server_options;

// One settings page: how it is shown, a control whose value says the load arrived, and whether it is a
// server options page (applied through the server's configuration) or a room page.
struct page_row {
  const char* name;
  int page;
  const wchar_t* loaded;
  bool server_page;
};

const page_row pages[] = {
    {"server settings", PAGE_SERVER_SETTINGS, L"server_settings_server_listening_edit", true},
    {"remote access", PAGE_REMOTE_ACCESS, L"web_interface_port_edit", true},
    {"room common", PAGE_ROOM_COMMON, L"settings_general_common_block_mic_time_edit", false},
    {"room access", PAGE_ROOM_PASSWORD_PROTECT,
     L"settings_general_password_protect_override_port_number_override_room_port_chek", false},
    {"profile", PAGE_ROOM_PROFILE, L"settings_profile_common_server_name_edit", false},
    {"comments", PAGE_ROOM_PROFILE_COMMENTS, L"settings_profile_comments_edit", false},
    {"message of the day", PAGE_ROOM_MOTD, L"settings_massage_of_the_day_agreement_message_chek", false},
};

// A file without the lines of the "*_cache" keys, which keep what the Central Server last said whenever it
// says it; every other byte stays.
std::string settings_only(const std::string& file) {
  std::string out;
  size_t at = 0;
  while (at < file.size()) {
    size_t end = file.find('\n', at);
    end = end == std::string::npos ? file.size() : end + 1;
    const std::string line = file.substr(at, end - at);
    const size_t equals = line.find('=');
    const bool cache =
        equals != std::string::npos && line[0] != '#' && equals >= 6 && line.compare(equals - 6, 6, "_cache") == 0;
    if (!cache) out += line;
    at = end;
  }
  return out;
}

class untouched_pages_live : public ::testing::Test {
 protected:
  CMainDlg* dlg() { return main_ ? main_->window() : nullptr; }
  ISettingsParamTS* param(const wchar_t* name) { return dynamic_cast<ISettingsParamTS*>(dlg()->FindChild(name)); }
  int lobby_state() {
    CTreeRoomsItem row;
    return dlg() && dlg()->GetRoomTree() && dlg()->GetRoomTree()->GetRoom(session_kind_local, L"Lobby", row) ? row.state
                                                                                                             : 0;
  }

  // The server on its profile, its files as it writes them itself, then the console logged in with Lobby
  // selected.
  void start_all(const live_server_options& options) {
    ASSERT_TRUE(world_.start(options));
    // The server writes its files back in its own form: that is what an untouched apply must leave.
    ASSERT_TRUE(world_.stop_server());
    ASSERT_TRUE(world_.restart_server());
    server_before_ = world_.server_conf();
    room_before_ = world_.room_conf("Lobby");
    UseSkinControls();
    testing::headless_console_options console_options;
    console_options.modules = testing::main_window_modules(main_);
    ASSERT_TRUE(console_.start(std::move(console_options)));
    ASSERT_TRUE(console_.pump_until([&] { return lobby_state() == room_state_online; }))
        << console_.describe() << world_.diagnostics();
    ASSERT_TRUE(dlg()->GetRoomTree()->SelectRoom(session_kind_local, L"Lobby"));
    console_.pump();
  }

  void show_loaded(const page_row& row) {
    if (row.server_page) {
      dlg()->ShowPage(row.page, 1);
    } else {
      // A server page took the selection away.
      ASSERT_TRUE(dlg()->GetRoomTree()->SelectRoom(session_kind_local, L"Lobby"));
      console_.pump();
      dlg()->ShowRoomPage(row.page, 1);
    }
    ASSERT_TRUE(console_.pump_until([&] {
      return dlg()->not_busy() == 1 && dlg()->GetCurrentPage() == row.page && param(row.loaded) &&
             !param(row.loaded)->GetValue().empty();
    })) << console_.describe();
  }

  // The answer the core gave to the last request of `code` since `from`.
  std::optional<CParamBag> answer_of(int code, size_t from) {
    std::optional<CParamBag> out;
    for (size_t i = from; i < console_.heard().size(); ++i)
      if (console_.heard()[i].message == bus_core_request && console_.heard()[i].code == code)
        out = console_.heard()[i].bag;
    return out;
  }

  // Applies the page as it was loaded and waits for the server's answer when one is due.
  void apply_untouched(const page_row& row) {
    const size_t from = console_.mark();
    if (row.server_page) {
      dlg()->ApplyServerOptions(row.page);
      const std::optional<CParamBag> answer = answer_of(REQ_SET_SERVER_CONFIG, from);
      ASSERT_TRUE(answer.has_value()) << console_.describe(from);
      ASSERT_EQ(answer->Get(255).GetKey(), -1) << console_.describe(from);
      if (answer->Get(1).GetInt() == 0) {
        ASSERT_TRUE(console_.wait_for(NTF_SERVER_CONFIG_FAILED, from).has_value()) << console_.describe(from);
      } else {
        ASSERT_EQ(answer->Get(1).GetInt(), 20) << "nothing to commit";
      }
    } else {
      dlg()->ApplyPage(row.page);
      const int code = row.page == PAGE_ROOM_PROFILE || row.page == PAGE_ROOM_PROFILE_COMMENTS ? REQ_SET_ROOM_PROFILE
                                                                                               : REQ_SET_ROOM_CONFIG;
      const std::optional<CParamBag> answer = answer_of(code, from);
      ASSERT_TRUE(answer.has_value()) << console_.describe(from);
      if (answer->Get(255).GetInt() != 20) {
        ASSERT_TRUE(console_.wait_for(NTF_ROOM_REQUEST_FAILED, from).has_value()) << console_.describe(from);
      }
      EXPECT_EQ(console_.notifications(NTF_ROOM_CONFIG_REJECTED).size(), 0u) << console_.describe(from);
    }
    ASSERT_TRUE(console_.pump_until([&] { return dlg()->not_busy() == 1; }));
  }

  // The room's profile as the server holds it now (fetched anew): e-mail, homepage, flags, country, comments.
  std::vector<std::wstring> profile_now() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const size_t from = console_.mark();
      CParamBag bag(REQ_GET_ROOM_PROFILE);
      bag.Set(CParamValue(1, dlg()->connection().session_id));
      bag.Set(CParamValue(2, std::wstring(L"Lobby")));
      bag.Set(CParamValue(3, uint8_t{1}));
      CParamBag answer = console_.request(REQ_GET_ROOM_PROFILE, std::move(bag));
      if (answer.Get(255).GetInt() == 0)
        return {answer.Get(4).GetWString(), answer.Get(5).GetWString(), std::to_wstring(answer.Get(6).GetUInt()),
                answer.Get(7).GetWString(), answer.Get(8).GetWString()};
      if (!console_.wait_for(NTF_ROOM_DATA_APPLIED, from)) break;
    }
    ADD_FAILURE() << "no profile" << console_.describe();
    return {};
  }

  // Every page in turn, then the files compared once the server wrote them at its end.
  void apply_every_page_untouched() {
    const std::vector<std::wstring> profile_before = profile_now();
    for (const page_row& row : pages) {
      SCOPED_TRACE(row.name);
      ASSERT_NO_FATAL_FAILURE(show_loaded(row));
      ASSERT_NO_FATAL_FAILURE(apply_untouched(row));
    }
    EXPECT_EQ(profile_now(), profile_before);
    console_.stop();
    ASSERT_TRUE(world_.stop_server());
    EXPECT_EQ(settings_only(world_.server_conf()), settings_only(server_before_));
    EXPECT_EQ(settings_only(world_.room_conf("Lobby")), settings_only(room_before_));
  }

  live_server world_;  // first: the console runs in its environment
  headless_console console_;
  CMainModule* main_ = nullptr;
  std::string server_before_;
  std::string room_before_;
};

TEST_F(untouched_pages_live, the_sample_values_survive_an_apply_of_every_page) {
  ASSERT_NO_FATAL_FAILURE(start_all({}));
  apply_every_page_untouched();
}

TEST_F(untouched_pages_live, values_at_the_ends_of_their_ranges_survive_an_apply_of_every_page) {
  live_server_options options;
  options.server_keys = {{"log_level", "3"}};
  options.lobby_keys = {{"talk_time_limit", "120"},          {"line_breaks_count", "20"},
                        {"block_mic_time", "86400"},         {"punish_expire_time", "259200"},
                        {"max_connections_acceptable", "1"}, {"default_ban_time", "year"},
                        {"override_room_port", "on"},        {"room_port", "65535"},
                        {"require_agreement", "on"},         {"motd", "Welcome <b>all</b>"}};
  ASSERT_NO_FATAL_FAILURE(start_all(options));
  apply_every_page_untouched();
}

}  // namespace
}  // namespace pls
