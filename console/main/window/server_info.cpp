// The server information page: the listening ports and their bind failures, the web port, the version
// and a newer one, the operating system, the rooms online and the traffic totals, asked of the core
// module when the page shows and refreshed from its notifications. The same state drives the SSL texts of
// the remote access page.
#include "console/core/server_data_bags.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/push_changes.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/shell/request_codes.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/text.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {

namespace {

namespace codes = main_codes;

namespace state_key = server_state_key;

// The operating-system text is the server's to choose and shows on one line: more than a line holds
// would only cost the text engine its whole length at every paint.
constexpr size_t max_system_text = 256;

namespace state = control_server_state;

// Keys of the statistics bag.
constexpr int key_stat_session = 1;
// An empty room name asks for the whole server. The answer is read from the same bag that carried
// the request.
constexpr int key_stat_room = 2;
// Traffic comes in two parts for each direction; FillServerStatistics adds keys 3 and 5 for
// incoming and 4 and 6 for outgoing.
constexpr int key_stat_in_1 = 3;
constexpr int key_stat_out_1 = 4;
constexpr int key_stat_in_2 = 5;
constexpr int key_stat_out_2 = 6;
constexpr int key_stat_connections = 12;

// Multiplied with a byte count this gives units of 2^30 bytes: 1610612736 bytes become 1.5.
constexpr double bytes_per_gigabyte = 1.0 / 1073741824.0;

uint64_t Counter(const CParamBag& bag, int key) { return static_cast<uint64_t>(bag.Get(key).GetInt64()); }
// The unsigned cast keeps ports above 32767 positive: 40000 held in a signed short is -25536 and
// comes back as 40000.
uint16_t Port(const CParamBag& bag, int key) { return static_cast<uint16_t>(bag.Get(key).GetShort()); }

}  // namespace

// The request bag doubles as the answer: SendMessage has to return with the core module's values
// in it, because FillServerInfo reads them in the next step. The statistics are a second request
// of their own.
void CMainDlg::RequestServerState() {
  CParamBag bag(REQ_GET_SERVER_STATE);
  bag.Set(CParamValue(1, connection_.session_id));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GET_SERVER_STATE, &bag);
  FillServerInfo(&bag);
  // A default item has an empty name, which RequestStatistics takes as the whole server.
  RequestStatistics(CTreeRoomsItem());
}

// A row without a name stands for the whole server of the current connection.
void CMainDlg::RequestStatistics(const CTreeRoomsItem& room) {
  const bool for_room = !room.name.empty();
  CParamBag bag(REQ_GET_STATISTICS);
  bag.Set(CParamValue(key_stat_session, for_room ? room.session_id : connection_.session_id));
  bag.Set(CParamValue(key_stat_room, for_room ? room.name : std::wstring()));
  if (engine_) engine_->SendMessage(bus_core_request, REQ_GET_STATISTICS, &bag);
  if (for_room)
    FillRoomStatistics(&bag);
  else
    FillServerStatistics(&bag);
}

// Turns one state bag into the texts and the visibility of the page. The changes are gathered in
// one CPushChanges and ended by a single Finish, so that a push lays the window out only when an
// element shows or hides. A null bag changes nothing.
void CMainDlg::FillServerInfo(CParamBag* bag) {
  if (!bag) return;
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  const auto text_of = [&](const wchar_t* id) { return skin ? skin->GetText(id) : std::wstring(); };
  CPushChanges changes(*this);
  const auto set_text = [&](const wchar_t* name, const std::wstring& text) { changes.SetText(name, text); };
  const auto show = [&](const wchar_t* name, bool on) { changes.Show(name, on); };

  const uint8_t main_state = bag->Get(state_key::main_state).GetByte();
  const std::wstring main_port = std::to_wstring(Port(*bag, state_key::main_port));
  set_text(L"server_info_server_listening_port_static", FormatWide(text_of(L"server_listening_port_text"), main_port));
  show(L"server_info_port_bind_failure_text", main_state == state::not_listening);

  const uint8_t web_state = bag->Get(state_key::web_state).GetByte();
  // The main port is the starting value and stays for any state not named here: state 9 with main
  // port 6005 shows 6005. A web listener shows its own port whether it is bound or not, a disabled
  // one the stopped text.
  std::wstring web_port = main_port;
  if (web_state == state::listening || web_state == state::not_listening)
    web_port = std::to_wstring(Port(*bag, state_key::web_port));
  else if (web_state == state::web_disabled)
    web_port = text_of(L"port_stopped_text");
  set_text(L"server_info_web_interface_port_text", FormatWide(text_of(L"web_interface_port_text"), web_port));
  show(L"server_info_web_interface_port_text", (bag->Get(state_key::flags).GetInt() & state::flag_web_interface) != 0);
  // This mark follows the web state alone, not the flag that shows the port line.
  show(L"server_info_port_bind_failure_2_text", web_state == state::not_listening);

  const int major = bag->Get(state_key::major).GetByte(), minor = bag->Get(state_key::minor).GetByte();
  const int32_t build = bag->Get(state_key::build).GetInt();
  // The one published beta.
  const bool beta = major == 5 && minor == 0 && build == 212;
  set_text(L"server_info_server_version_static",
           FormatWide(text_of(beta ? L"server_verion_beta_text" : L"server_verion_text"), major, minor, build));

  // Three zeros mean that there is no newer version to show. Any non-zero part is enough for the
  // line, so 0, 0 and 400 give 0.0.400; nothing is compared with the running version here.
  const int new_major = bag->Get(state_key::new_major).GetByte(), new_minor = bag->Get(state_key::new_minor).GetByte();
  const int32_t new_build = bag->Get(state_key::new_build).GetInt();
  const bool newer = new_major != 0 || new_minor != 0 || new_build != 0;
  if (newer)
    set_text(L"server_info_new_server_verion_static",
             FormatWide(text_of(L"new_server_verion_text"), new_major, new_minor, new_build));
  show(L"server_info_new_server_verion_static", newer);

  std::wstring system = bag->Get(state_key::system).GetWString();
  // Cut before formatting, so the label is kept whole and at most 256 characters of the server's
  // text follow it.
  if (system.size() > max_system_text) system.resize(max_system_text);
  set_text(L"server_info_operating_system_static", FormatWide(text_of(L"operating_system_text"), system));
  show(L"server_info_operating_system_static", true);

  // This count comes from the console's own room tree, not from the bag.
  ShowRoomsOnline(changes);

  // Only tls_ready turns the green text on; every other value shows the red one, so the two are
  // never on together.
  const bool ssl = bag->Get(state_key::ssl_state).GetByte() == state::tls_ready;
  show(L"remote_access_result_green_static", ssl);
  show(L"remote_access_result_red_static", !ssl);
  set_text(L"web_interface_result_gray_static", WebConsoleGuidance(*bag));

  changes.Finish();
}

// Writes into the caller's changes and leaves Finish to the caller. Without a room tree the line
// keeps its text and visibility.
void CMainDlg::ShowRoomsOnline(CPushChanges& changes) {
  CTreeRoomsTS* tree = GetRoomTree();
  if (!tree) return;
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  changes.SetText(L"server_info_room_online_static",
                  FormatWide(skin ? skin->GetText(L"room_online_text") : std::wstring(),
                             static_cast<int>(tree->CountLocalOnlineRooms())));
  changes.Show(L"server_info_room_online_static", true);
}

// Reads the answer of RequestStatistics for the whole server; the connection and traffic lines
// change together, before one Finish.
void CMainDlg::FillServerStatistics(CParamBag* bag) {
  if (!bag) return;
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  const auto text_of = [&](const wchar_t* id) { return skin ? skin->GetText(id) : std::wstring(); };
  CPushChanges changes(*this);
  changes.SetText(L"server_info_corrently_controling_users_static",
                  FormatWide(text_of(L"corrently_controling_users_text"),
                             static_cast<int64_t>(Counter(*bag, key_stat_connections))));
  // The sums are taken in 64 bits: two counters of 2 GiB each overflow 32.
  const uint64_t in = Counter(*bag, key_stat_in_1) + Counter(*bag, key_stat_in_2);
  const uint64_t out = Counter(*bag, key_stat_out_1) + Counter(*bag, key_stat_out_2);
  changes.SetText(L"server_info_total_incoming_outgoing_ststictics_static",
                  FormatWide(text_of(L"total_incoming_outgoing_text"), static_cast<double>(in) * bytes_per_gigabyte,
                             static_cast<double>(out) * bytes_per_gigabyte));
  changes.Finish();
}

}  // namespace pls
