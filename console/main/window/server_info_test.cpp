/*
 * Drives the main window against scripted answers of the core module and reads back what the
 * server information page shows. The answers are set first, because showing the page is what sends
 * the requests; then control texts and visibility are compared. StateBag builds a state from the
 * defaults of a healthy server, changed where a test needs it. Later tests also call the fill
 * methods directly, to count layout passes and compare painted pixels without showing the page
 * again.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/core/room_messages.h"
#include "console/core/server_data_bags.h"
#include "console/main/testing/main_window_fixture_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/core/interfaces.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

// Starts the window with one local session, whose id 7 the request checks below expect.
struct server_info : testing::main_window_fixture {
  server_info() {
    EXPECT_TRUE(start());
    give_session(7, session_kind_local);
  }
  std::wstring text_of(const wchar_t* name) {
    auto* text = dlg()->Find<CTextTS>(name);
    return text ? text->GetText() : L"(none)";
  }
  bool visible(const wchar_t* name) {
    IObjectTS* c = child(name);
    return c && c->IsVisible();
  }
  // The page shown with the core module answering this server state.
  void show_with(const CParamBag& state) {
    // Set before ShowPage, which sends the request. Showing the page again asks again, and this is
    // how the table tests load one state after another.
    core.answer(REQ_GET_SERVER_STATE, state);
    dlg()->ShowPage(PAGE_SERVER_INFO, 1);
    gui.pump();
  }
};

namespace state = control_server_state;

// The defaults are a plain server: both ports listening, SSL ready, version 5.0.341 and no newer
// one. A test changes only the fields it is about.
struct state_values {
  uint8_t main_state = state::listening;
  uint16_t main_port = 6005;
  uint8_t web_state = state::listening;
  uint16_t web_port = 8080;
  uint8_t ssl = state::tls_ready;
  uint8_t major = 5, minor = 0;
  int32_t build = 341;
  uint8_t new_major = 0, new_minor = 0;
  int32_t new_build = 0;
  int32_t flags = state::flag_web_interface;
};

// Packs the values with their own types, which match the getters FillServerInfo uses: GetByte for
// uint8_t, GetShort for uint16_t, GetInt for int32_t.
CParamBag StateBag(const state_values& v) {
  namespace key = server_state_key;
  CParamBag bag;
  bag.Set(CParamValue(key::main_state, v.main_state));
  bag.Set(CParamValue(key::main_port, v.main_port));
  bag.Set(CParamValue(key::web_state, v.web_state));
  bag.Set(CParamValue(key::web_port, v.web_port));
  bag.Set(CParamValue(key::ssl_state, v.ssl));
  bag.Set(CParamValue(key::major, v.major));
  bag.Set(CParamValue(key::minor, v.minor));
  bag.Set(CParamValue(key::build, v.build));
  bag.Set(CParamValue(key::new_major, v.new_major));
  bag.Set(CParamValue(key::new_minor, v.new_minor));
  bag.Set(CParamValue(key::new_build, v.new_build));
  bag.Set(CParamValue(key::system, std::wstring(L"Linux 6.1 x86_64")));
  bag.Set(CParamValue(key::flags, v.flags));
  return bag;
}

// One show has to send exactly one request of each kind, both with session 7. The empty room name
// is what asks for the whole server.
TEST_F(server_info, the_page_asks_for_the_state_of_the_connection_and_for_its_statistics) {
  show_with(StateBag({}));
  const auto state = core.requests_of(REQ_GET_SERVER_STATE);
  ASSERT_EQ(state.size(), 1u);
  EXPECT_EQ(state[0].bag.Get(1).GetInt(), 7);
  const auto stats = core.requests_of(REQ_GET_STATISTICS);
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0].bag.Get(1).GetInt(), 7);
  EXPECT_EQ(stats[0].bag.Get(2).GetWString(), L"");
}

TEST_F(server_info, a_plain_server_fills_every_line_and_hides_what_does_not_apply) {
  // One room online and one offline tell a count of online rooms from a count of all rooms: the
  // line must say 1.
  add_room(session_kind_local, L"Lobby", room_state_online);
  add_room(session_kind_local, L"Quiet", room_state_offline);
  show_with(StateBag({}));
  EXPECT_EQ(text_of(L"server_info_server_listening_port_static"), L"Server listening port: 6005");
  EXPECT_EQ(text_of(L"server_info_web_interface_port_text"), L"Web interface port: 8080");
  EXPECT_EQ(text_of(L"server_info_server_version_static"), L"Server Version: 5.0.341");
  EXPECT_EQ(text_of(L"server_info_operating_system_static"), L"Operating System: Linux 6.1 x86_64");
  EXPECT_EQ(text_of(L"server_info_room_online_static"), L"Rooms online: 1");
  for (const wchar_t* shown :
       {L"server_info_server_listening_port_static", L"server_info_web_interface_port_text",
        L"server_info_server_version_static", L"server_info_operating_system_static", L"server_info_room_online_static",
        L"server_info_corrently_controling_users_static", L"server_info_total_incoming_outgoing_ststictics_static",
        L"server_info_local_server_static"})
    EXPECT_TRUE(visible(shown)) << std::string(shown, shown + wcslen(shown));
  // No newer version: no line; no bind failure: no marks.
  for (const wchar_t* hidden : {L"server_info_new_server_verion_static", L"server_info_port_bind_failure_text",
                                L"server_info_port_bind_failure_2_text"})
    EXPECT_FALSE(visible(hidden)) << std::string(hidden, hidden + wcslen(hidden));
}

// A server chooses its operating-system text: a megabyte of it stays inside the line's own place on the
// page, beside its label and above the lines below, whatever the text engine would make of it whole.
TEST_F(server_info, a_megabyte_operating_system_text_stays_in_its_line) {
  CParamBag state = StateBag({});
  // Replaces the text StateBag set; the check for a W after the label would fail if this key were
  // not the one the page reads.
  state.Set(CParamValue(14, std::wstring(1000000, L'W')));
  show_with(state);
  auto* system = dlg()->Find<CTextTS>(L"server_info_operating_system_static");
  ASSERT_NE(system, nullptr);
  const std::wstring shown = system->GetText();
  EXPECT_EQ(shown.rfind(L"Operating System: W", 0), 0u);
  // The 18 characters of the label and the 256 kept give 274; the bound leaves room for a longer
  // label.
  EXPECT_LT(shown.size(), 1000u);
  const RECT line = system->GetPlacedRect();
  const RECT page = dlg()->GetPlacedRect();
  EXPECT_LE(line.right, page.right);
  IObjectTS* below = child(L"server_info_server_listening_port_static");
  ASSERT_NE(below, nullptr);
  EXPECT_LE(line.bottom, below->GetPlacedRect().top);
}

TEST_F(server_info, version_web_port_and_bind_failures_follow_the_state) {
  struct row {
    const char* what;
    state_values v;
    const wchar_t* version;
    const wchar_t* web_port;
    bool web_shown, main_failure, web_failure;
    const wchar_t* newer;  // null: the line is hidden
  };
  const auto with = [](auto change) {
    state_values v;
    change(v);
    return v;
  };
  // State 9 matches no branch of FillServerInfo and keeps the main port, 6005 instead of 8080. A
  // lone new build of 400 is enough for the newer line, and its zero parts are printed: 0.0.400.
  const row rows[] = {
      {"the beta", with([](state_values& v) { v.build = 212; }), L"Server Version: 5.0.212 beta",
       L"Web interface port: 8080", true, false, false, nullptr},
      {"main port unbound", with([](state_values& v) { v.main_state = state::not_listening; }),
       L"Server Version: 5.0.341", L"Web interface port: 8080", true, true, false, nullptr},
      // The failure mark beside the web port shows even while the web line is hidden.
      {"web port unbound", with([](state_values& v) { v.web_state = state::not_listening, v.flags = 0; }),
       L"Server Version: 5.0.341", L"Web interface port: 8080", false, false, true, nullptr},
      {"web interface off", with([](state_values& v) { v.web_state = state::web_disabled; }),
       L"Server Version: 5.0.341", L"Web interface port: Stopped", true, false, false, nullptr},
      {"unknown web state", with([](state_values& v) { v.web_state = 9; }), L"Server Version: 5.0.341",
       L"Web interface port: 6005", true, false, false, nullptr},
      {"a newer version", with([](state_values& v) { v.new_major = 5, v.new_minor = 1, v.new_build = 7; }),
       L"Server Version: 5.0.341", L"Web interface port: 8080", true, false, false, L"New server Version: 5.1.7"},
      {"only a newer build", with([](state_values& v) { v.new_build = 400; }), L"Server Version: 5.0.341",
       L"Web interface port: 8080", true, false, false, L"New server Version: 0.0.400"},
  };
  // The rows share one window in this order. After the unbound main port the next row expects no
  // main failure, which proves that the mark is taken away again.
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    show_with(StateBag(r.v));
    EXPECT_EQ(text_of(L"server_info_server_version_static"), r.version);
    EXPECT_EQ(text_of(L"server_info_web_interface_port_text"), r.web_port);
    EXPECT_EQ(visible(L"server_info_web_interface_port_text"), r.web_shown);
    EXPECT_EQ(visible(L"server_info_port_bind_failure_text"), r.main_failure);
    EXPECT_EQ(visible(L"server_info_port_bind_failure_2_text"), r.web_failure);
    EXPECT_EQ(visible(L"server_info_new_server_verion_static"), r.newer != nullptr);
    if (r.newer) {
      EXPECT_EQ(text_of(L"server_info_new_server_verion_static"), r.newer);
    }
  }
}

TEST_F(server_info, the_ssl_state_picks_the_remote_access_texts) {
  struct row {
    uint8_t ssl;
    bool green;
    const wchar_t* text;
  };
  // The port 8080 in the address is the default web_port of state_values. The two states other
  // than tls_ready share one guidance text and the red mark.
  const row rows[] = {
      {state::tls_ready, true,
       L"Web management console: open https://localhost:8080/ in a web browser on the server's computer. Other "
       L"computers are not let in."},
      {state::tls_not_loaded, false,
       L"Please generate new SSL certificate to access Pelorin Server web management console."},
      {state::tls_not_tried, false,
       L"Please generate new SSL certificate to access Pelorin Server web management console."},
  };
  // The remote access page has the web interface ticked.
  dlg()->Find<ISettingsParamTS>(L"web_interface_enable_web_interface_chek")->SetValue(L"on", 0);
  for (const row& r : rows) {
    SCOPED_TRACE(r.ssl);
    state_values v;
    v.ssl = r.ssl;
    show_with(StateBag(v));
    EXPECT_EQ(visible(L"remote_access_result_green_static"), r.green);
    EXPECT_EQ(visible(L"remote_access_result_red_static"), !r.green);
    EXPECT_EQ(text_of(L"web_interface_result_gray_static"), r.text);
  }
}

TEST_F(server_info, traffic_totals_are_summed_in_64_bits) {
  struct row {
    // Grouped by direction, while the bag keys alternate: in1 and in2 go to 3 and 5, out1 and out2
    // to 4 and 6.
    int64_t in1, in2, out1, out2, connections;
    const wchar_t* total;
    const wchar_t* users;
  };
  // 2^30 + 2^29 bytes are 1.50 GB. In the last row 2^31 + 2^31 is 2^32, which would wrap to 0 in
  // 32 bits but must read 4.00, and 5000000000 connections also exceed 32 bits.
  const row rows[] = {
      {int64_t{1} << 30, int64_t{1} << 29, 0, 0, 0, L"Total incoming/outgoing: 1.50 GB / 0.00 GB",
       L"Remote control connections: 0"},
      // One reads as well as many: no "1 connections".
      {0, 0, 0, 0, 1, L"Total incoming/outgoing: 0.00 GB / 0.00 GB", L"Remote control connections: 1"},
      {int64_t{1} << 31, int64_t{1} << 31, int64_t{3} << 30, int64_t{1} << 30, 5000000000,
       L"Total incoming/outgoing: 4.00 GB / 4.00 GB", L"Remote control connections: 5000000000"},
  };
  for (const row& r : rows) {
    CParamBag stats;
    stats.Set(CParamValue(3, r.in1));
    stats.Set(CParamValue(5, r.in2));
    stats.Set(CParamValue(4, r.out1));
    stats.Set(CParamValue(6, r.out2));
    stats.Set(CParamValue(12, r.connections));
    core.answer(REQ_GET_STATISTICS, stats);
    show_with(StateBag({}));
    EXPECT_EQ(text_of(L"server_info_total_incoming_outgoing_ststictics_static"), r.total);
    EXPECT_EQ(text_of(L"server_info_corrently_controling_users_static"), r.users);
  }
}

// The page's back buffer, as the window is painted from it.
std::vector<uint32_t> PagePixels(CMainDlg& dlg) {
  // Any failure gives an empty vector, which the caller has to rule out first, since two empty
  // results would compare equal.
  auto* page = dlg.Find<IContainerTS>(L"server_info_bar");
  HDC dc = page ? page->GetMemDC() : nullptr;
  if (!dc) return {};
  HGDIOBJ bitmap = ::GetCurrentObject(dc, OBJ_BITMAP);
  BITMAP bm{};
  if (!::GetObjectW(bitmap, sizeof bm, &bm)) return {};
  BITMAPINFO want{};
  // The negative height asks for rows from the top down. At 32 bits a pixel each one fills a
  // uint32_t and rows need no padding, so width times height elements hold the picture.
  want.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), bm.bmWidth, -bm.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  std::vector<uint32_t> out(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
  if (::GetDIBits(dc, static_cast<HBITMAP>(bitmap), 0, bm.bmHeight, out.data(), &want, DIB_RGB_COLORS) != bm.bmHeight)
    return {};
  return out;
}

// All incoming traffic goes into one part and the other parts are zero, so the shown total is that
// of the argument itself. The zeros are int64_t like the rest, as GetInt64 reads them.
CParamBag Statistics(int64_t in, int64_t connections) {
  CParamBag stats;
  stats.Set(CParamValue(3, in));
  stats.Set(CParamValue(5, int64_t{0}));
  stats.Set(CParamValue(4, int64_t{0}));
  stats.Set(CParamValue(6, int64_t{0}));
  stats.Set(CParamValue(12, connections));
  return stats;
}

TEST_F(server_info, a_push_lays_the_window_out_only_when_an_element_shows_or_hides) {
  core.answer(REQ_GET_STATISTICS, Statistics(0, 1));
  show_with(StateBag({}));
  struct row {
    const char* what;
    CParamBag stats;
    state_values state;
    int layouts;
  };
  state_values newer;
  newer.new_major = 5, newer.new_minor = 1, newer.new_build = 400;
  // Each row is compared with the state the row before it left, so their order matters: the newer
  // version line can hide at the cost of one layout only after a row that showed it.
  const row rows[] = {
      {"nothing changed", Statistics(0, 1), {}, 0},
      {"only the totals", Statistics(int64_t{3} << 30, 1), {}, 0},
      {"only the connections", Statistics(int64_t{3} << 30, 4), {}, 0},
      {"only the port text", Statistics(int64_t{3} << 30, 4), state_values{.main_port = 6007}, 0},
      {"a newer version line shows", Statistics(int64_t{3} << 30, 4), newer, 1},
      {"and hides again", Statistics(int64_t{3} << 30, 4), {}, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    CParamBag stats = r.stats;
    CParamBag state = StateBag(r.state);
    const int before = dlg()->layout_passes();
    dlg()->FillServerStatistics(&stats);
    dlg()->FillServerInfo(&state);
    EXPECT_EQ(dlg()->layout_passes() - before, r.layouts);
  }
  // Texts without a layout must still arrive: the 4 connections came with a row that expected
  // none. The port is back at 6005 after 6007.
  EXPECT_EQ(text_of(L"server_info_corrently_controling_users_static"), L"Remote control connections: 4");
  EXPECT_EQ(text_of(L"server_info_server_listening_port_static"), L"Server listening port: 6005");
}

TEST_F(server_info, the_rooms_online_count_follows_a_room_that_comes_online) {
  add_room(session_kind_local, L"Lobby", room_state_offline);
  show_with(StateBag({}));
  EXPECT_EQ(text_of(L"server_info_room_online_static"), L"Rooms online: 0");
  room_info_message_w m;
  m.session_id = 7;
  m.kind = session_kind_local;
  m.name = L"Lobby";
  m.state = room_state_online;
  m.presence = room_msg_yes;
  CParamBag info(3197);
  RoomMsgPutRoomInfoW(info, m);
  // No state is requested again here: the count has to follow from the room message alone, since
  // ShowRoomsOnline reads the room tree.
  dlg()->FillRoomState(&info);
  EXPECT_EQ(text_of(L"server_info_room_online_static"), L"Rooms online: 1");
}

TEST_F(server_info, a_text_drawn_in_place_looks_as_after_a_layout) {
  core.answer(REQ_GET_STATISTICS, Statistics(0, 1));
  show_with(StateBag({}));
  const std::vector<uint32_t> first = PagePixels(*dlg());
  ASSERT_FALSE(first.empty());
  CParamBag stats = Statistics(int64_t{7} << 30, 123);
  const int before = dlg()->layout_passes();
  dlg()->FillServerStatistics(&stats);
  // With a layout in between, the picture would no longer show what drawing in place does.
  ASSERT_EQ(dlg()->layout_passes(), before);
  const std::vector<uint32_t> in_place = PagePixels(*dlg());
  // Proves that new text was drawn; otherwise the comparison after Relayout could pass on a page
  // that never changed.
  EXPECT_NE(in_place, first);
  // Relayout draws the page afresh, so equal pixels mean that drawing in place left no remains of
  // the old text.
  dlg()->Relayout();
  EXPECT_EQ(in_place, PagePixels(*dlg()));
}

}  // namespace
}  // namespace pls
