// The core module's callbacks over what a control server sends. A remote server session (kind 3) or a room
// session started for "R1" (kind 4) logs in to a scripted server on 127.0.0.1 over TLS; the views load the
// room's pages and sign it on and off; then the server's packets arrive and its finish ends the session.
// The module's notifications are taken from the shell's hidden window as the shell takes them.
//
// Input: byte 0 chooses the session (bit 0: the room session), then packets framed as the stream frames
// them (a 32-bit little-endian length, then that many bytes): the first answers the login (as a login reply whatever
// its number says), the others follow the views' requests.
//
// Whatever the server sends: a room session's notifications name its own room only, room names stay
// within the server's limit, only the operations the views started are reported (never a registration),
// the server is asked to add no room, the session ends, and no snapshot is left once the module has shut
// down.
#include <stdlib.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/client/control_peer_testutil.h"
#include "console/client/pls_control_client.h"
#include "console/client/sdk.h"
#include "console/client/server_texts.h"
#include "console/core/control_client_init.h"
#include "console/core/core_module.h"
#include "console/core/room_messages.h"
#include "console/gui/window/win_window.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/notification_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/registered_messages.h"
#include "console/shell/registry_settings.h"
#include "console/shell/request_codes.h"
#include "engine/net_testutil.h"
#include "engine/packet.h"
#include "engine/utils.h"
#include "fuzz/fuzz_store_cipher.h"
#include "fuzz/fuzz_work_folder.h"
#include "messages/room.pb.h"
#include "platform/registry.h"
#include "server/control_protocol/control_protocol.h"

namespace pls {
namespace {

using control_packet::finish;
using control_packet::login;
using control_packet::login_reply;
using control_packet::room_operation;

constexpr const char* own_room = "R1";

// Bus messages other modules would hear go nowhere.
class quiet_engine : public testing::fake_engine {
 public:
  explicit quiet_engine(HWND hidden) : fake_engine(nullptr, hidden) {}
  int SendMessage(int, int, CParamBag*) override { return 0; }
};

HWND make_hidden_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"fuzz_core_hidden";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, L"fuzz_core_hidden", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// The control client's Central Server is a closed port on this machine.
std::unique_ptr<registry> closed_central_server() {
  auto settings = std::make_unique<memory_registry>();
  settings->set_string(registry_root::user, registry_settings::key_path, central_server_host_value, "127.0.0.1");
  settings->set_dword(registry_root::user, registry_settings::key_path, central_server_port_value, 1);
  return settings;
}

struct world {
  world() {
    setenv("PLS_LOCAL_APPDATA", make_fuzz_work_folder("fuzz_core_callbacks").c_str(), 1);
    tls = client::make_test_server_context(make_fuzz_work_folder("fuzz_core_callbacks_tls"));
    if (!tls) std::abort();
    hidden = make_hidden_window();
    if (!hidden) std::abort();
    engine = std::make_unique<quiet_engine>(hidden);
    core_module_options options;
    options.settings = closed_central_server;
    module = CreateCoreModule(engine.get(), std::move(options));
    CParamBag init(bus_init);
    module->HandleMessage(bus_init, 0, &init);
  }
  SSL_CTX* tls = nullptr;
  HWND hidden = nullptr;
  std::unique_ptr<quiet_engine> engine;
  std::unique_ptr<IGUIModule> module;
};

world& the_world() {
  static world* w = new world();
  return *w;
}

bool own_name(const std::string& name) { return to_lower_ascii(name) == to_lower_ascii(own_room); }

void check_room_name(const std::string& name, uint8_t kind) {
  if (name.size() > client::max_server_name_bytes) {
    std::fprintf(stderr, "a room name of %zu bytes was posted\n", name.size());
    std::abort();
  }
  if (kind == session_kind_remote_room && !own_name(name)) {
    std::fprintf(stderr, "a room session posted another room: '%s'\n", name.c_str());
    std::abort();
  }
}

// What every notification must keep to, whatever the server sent.
void check_notification(int code, const CParamBag* bag) {
  if (!bag) return;
  const uint8_t kind = RoomMsgGetSessionKind(*bag);
  if (code == NTF_ROOM_INFO) check_room_name(RoomMsgGetName(*bag), kind);
  if (code == NTF_SESSION_LOGGED_IN) {
    const CParamBag list = RoomMsgGetList(*bag);
    if (kind == session_kind_remote_room) {
      check_room_name(RoomMsgGetName(list), kind);
    } else {
      for (size_t i = 1; i <= list.GetCount(); ++i) {
        CParamBag room;
        room.Parse(list.Get(static_cast<int>(i)).GetBytes());
        check_room_name(RoomMsgGetName(room), kind);
      }
    }
  }
  if (code == NTF_OPERATION_RESULT) {
    const uint8_t event = NotifyMsgGetEvent(*bag);
    if (event != control_operation::sign_on && event != control_operation::sign_off) {
      std::fprintf(stderr, "operation %u was reported, which no view started\n", event);
      std::abort();
    }
  }
}

struct heard {
  int code;
  int32_t session_id;
};

// Takes the module's notifications off the hidden window's queue and hands each to the module as the shell
// does; the others are dispatched.
void pump(std::vector<heard>& log) {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message != WM_NETWORK_MESSAGE_TREADSWITCH) {
      DispatchMessageW(&m);
      continue;
    }
    const int code = static_cast<int>(m.wParam);
    std::unique_ptr<CParamBag> bag(reinterpret_cast<CParamBag*>(m.lParam));
    check_notification(code, bag.get());
    log.push_back({code, bag ? RoomMsgGetSessionId(*bag) : -1});
    the_world().module->HandleMessage(bus_notification, code, bag.get());
  }
}

// Pumps until `done` holds; false after `seconds` of real time.
bool pump_until(std::vector<heard>& log, const std::function<bool()>& done, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    pump(log);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

CParamBag request(int code, CParamBag bag) {
  bag.SetCode(code);
  the_world().module->HandleMessage(bus_core_request, code, &bag);
  return bag;
}

void start_session(bool room_session, uint16_t port) {
  if (!room_session) {
    CParamBag open;
    open.Set(CParamValue(1, uint8_t{0}));
    open.Set(CParamValue(2, static_cast<uint8_t>(session_kind_remote)));
    open.Set(CParamValue(3, "127.0.0.1"));
    open.Set(CParamValue(4, static_cast<int16_t>(port)));
    open.Set(CParamValue(5, "admin"));
    open.Set(CParamValue(6, "pw"));
    request(REQ_OPEN_SESSION, open);
    return;
  }
  dovatrek_server_console_net::room_connect_info room;
  room.set_room(own_room);
  room.set_address("127.0.0.1");
  room.set_port(port);
  room.set_password("pw");
  std::string bytes;
  room.SerializeToString(&bytes);
  CParamBag connect;
  connect.Set(CParamValue(1, bytes));
  request(REQ_ADD_REMOTE_ROOM, connect);
  request(REQ_CONNECT_REMOTE_ROOM, connect);
}

// The views open the room's pages and sign it on and off, as a user going through them would.
void load_pages(int32_t id) {
  auto with_room = [id](int room_key) {
    CParamBag bag;
    bag.Set(CParamValue(1, id));
    bag.Set(CParamValue(room_key, own_room));
    return bag;
  };
  CParamBag state;
  state.Set(CParamValue(1, id));
  request(REQ_GET_SERVER_STATE, state);
  request(REQ_GET_STATISTICS, with_room(2));
  request(REQ_GET_USER_LIST, with_room(3));
  request(REQ_GET_ROOM_CONFIG, with_room(2));
  request(REQ_GET_ROOM_PROFILE, with_room(2));
  request(REQ_GET_OPLIST, with_room(2));
  request(REQ_GET_BANLIST, with_room(2));
  request(REQ_SIGN_ON_ROOM, with_room(2));
  request(REQ_SIGN_OFF_ROOM, with_room(2));
}

std::vector<packet> packets_of(const uint8_t* data, size_t size) {
  std::vector<packet> out;
  size_t at = 0;
  while (size - at >= 4) {
    size_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<size_t>(data[at + i]) << (8 * i);
    at += 4;
    if (n > size - at) n = size - at;
    packet p;
    if (p.parse(data + at, n) || out.empty()) out.push_back(std::move(p));
    at += n;
  }
  return out;
}

bool heard_of(const std::vector<heard>& log, int code) {
  for (const heard& h : log)
    if (h.code == code) return true;
  return false;
}

void run(const uint8_t* data, size_t size) {
  world& w = the_world();
  // The hidden-banner query starts the control client as the main window's first query does.
  CParamBag banner;
  w.module->HandleMessage(bus_query, QUERY_HIDE_BANNER, &banner);
  if (!client::sdk_initialized()) std::abort();

  const bool room_session = (data[0] & 1) != 0;
  std::vector<packet> packets = packets_of(data + 1, size - 1);
  packet answer(login_reply);
  if (!packets.empty()) {
    answer = std::move(packets.front());
    answer.id = login_reply;
    packets.erase(packets.begin());
  }
  std::vector<heard> log;
  {
    client::control_peer server(w.tls);
    server.set_on_packet([answer](const packet& p) -> std::vector<packet> {
      if (p.id == login) return {answer};
      return {};
    });
    start_session(room_session, server.port());
    // The session's id is the one its notifications carry; its end comes after what the server sent, so
    // that has been handled by then.
    int32_t id = -1;
    auto ended = [&] { return heard_of(log, NTF_SESSION_FINISHED); };
    auto logged_in = [&] {
      for (const heard& h : log)
        if (h.code == NTF_SESSION_LOGGED_IN) id = h.session_id;
      return id != -1;
    };
    pump_until(
        log, [&] { return logged_in() || ended() || heard_of(log, NTF_LOGIN_FAILED); }, 15);
    if (logged_in() && !ended()) {
      load_pages(id);
      for (const packet& p : packets) server.push(p);
    }
    packet bye(finish);
    bye.add(1, std::string("fuzz_done"));
    server.push(bye);
    if (!pump_until(log, ended, 15)) {
      std::fprintf(stderr, "the session never ended\n");
      std::abort();
    }
    for (const packet& p : server.received()) {
      if (p.id == room_operation && p.get_field(1).get_u8() == control_operation::add_room) {
        std::fprintf(stderr, "the server was asked to add a room\n");
        std::abort();
      }
    }
  }
  client::sdk_clear_saved_sessions();
  CParamBag quit(bus_quit);
  w.module->HandleMessage(bus_quit, 0, &quit);
  pump(log);
  if (CoreModuleSnapshotCount() != 0) {
    std::fprintf(stderr, "%d snapshots were left at shut-down\n", CoreModuleSnapshotCount());
    std::abort();
  }
}

}  // namespace

// The core saves sessions through the store's cipher.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_store_cipher_provider();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  run(data, size);
  return 0;
}

}  // namespace pls
