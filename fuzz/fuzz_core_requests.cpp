// The views' requests reach the core module as bags of any content: under each request code, with the
// control client running and no server to reach, a request must neither crash nor leave a snapshot behind
// once the module has shut down. Connections go only to a closed port on 127.0.0.1.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <stdlib.h>
#include "console/client/sdk.h"
#include "console/core/core_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/request_codes.h"
#include "fuzz/fuzz_store_cipher.h"
#include "fuzz/fuzz_work_folder.h"
#include "messages/room.pb.h"

namespace pls {
namespace {

constexpr int codes[] = {REQ_OPEN_SESSION,         REQ_CLOSE_SESSION,       REQ_REMOVE_SAVED_SESSION,
                         REQ_ADD_REMOTE_ROOM,      REQ_CONNECT_REMOTE_ROOM, REQ_DISCONNECT_SESSION,
                         REQ_GENERATE_CERTIFICATE, REQ_CREATE_ROOM,         REQ_ADD_ROOM,
                         REQ_REMOVE_ROOM,          REQ_SIGN_ON_ROOM,        REQ_SIGN_OFF_ROOM,
                         REQ_KICK_BAN_USERS,       REQ_RESET_STATISTICS,    REQ_CHANGE_EMAIL_PASSWORD,
                         REQ_GET_SERVER_CONFIG,    REQ_SET_SERVER_CONFIG,   REQ_GET_ROOM_CONFIG,
                         REQ_SET_ROOM_CONFIG,      REQ_GET_ROOM_PROFILE,    REQ_SET_ROOM_PROFILE,
                         REQ_GET_OPLIST,           REQ_OPLIST_ADD,          REQ_OPLIST_REMOVE,
                         REQ_SET_OPLIST,           REQ_GET_BANLIST,         REQ_BANLIST_ADD,
                         REQ_BANLIST_REMOVE,       REQ_BANLIST_MOVE,        REQ_SET_BANLIST,
                         REQ_GET_USER_LIST,        REQ_GET_STATISTICS,      REQ_GET_SERVER_STATE};
constexpr size_t code_count = sizeof(codes) / sizeof(codes[0]);

// Any address the bag names is replaced by a closed port on this machine.
void keep_local(int code, CParamBag& bag) {
  if (code == REQ_OPEN_SESSION) {
    bag.Set(CParamValue(3, "127.0.0.1"));
    bag.Set(CParamValue(4, int16_t{1}));
  }
  if (code == REQ_ADD_REMOTE_ROOM || code == REQ_CONNECT_REMOTE_ROOM) {
    dovatrek_server_console_net::room_connect_info message;
    if (message.ParseFromString(bag.Get(1).GetBytes())) {
      message.set_address("127.0.0.1");
      message.set_port(1);
      std::string bytes;
      message.SerializePartialToString(&bytes);
      bag.Set(CParamValue(1, bytes));
    }
  }
}

// The client's data folder is a fresh one of this run's own.
struct world {
  world() { setenv("PLS_LOCAL_APPDATA", make_fuzz_work_folder("fuzz_core_requests").c_str(), 1); }
  std::unique_ptr<IGUIModule> module = CreateCoreModule(nullptr);
};

}  // namespace

// The core saves sessions through the store's cipher.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_store_cipher_provider();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world* w = new world();
  if (size < 1) return 0;
  const int code = codes[data[0] % code_count];
  CParamBag bag(code);
  bag.Parse(reinterpret_cast<const char*>(data + 1), size - 1);
  keep_local(code, bag);
  // The hidden-banner query starts the control client as the main window's first query does.
  CParamBag banner;
  w->module->HandleMessage(bus_query, QUERY_HIDE_BANNER, &banner);
  if (!client::sdk_initialized()) std::abort();
  w->module->HandleMessage(bus_core_request, code, &bag);
  client::sdk_clear_saved_sessions();
  w->module->HandleMessage(bus_quit, 0, nullptr);
  if (CoreModuleSnapshotCount() != 0) std::abort();
  return 0;
}

}  // namespace pls
