/*
 * Checks how InitControlClient turns the stored settings into the arguments of the control
 * client's start function, and how it maps that function's answer. Tests that pass recording_init
 * never start a client: the arguments land in last_call and the answer comes from init_answer.
 * Both variables outlive a test, so each test that checks the answer sets init_answer first.
 * Settings come from a new memory_registry each time. The last test passes no replacement, starts
 * the real client and has to shut it down.
 */
#include "console/core/control_client_init.h"

#include <gtest/gtest.h>

#include <optional>

#include "console/shell/registry_settings.h"
#include "platform/folders.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// What the last initialisation was given, and what it answers.
struct init_call {
  std::string folder;
  std::optional<std::string> host;
  // The -1 keeps a call that was never recorded from passing for the expected port 0.
  int32_t port = -1;
  int32_t log_level = -1;
  const client::sdk_callbacks* callbacks = nullptr;
};
init_call last_call;
int32_t init_answer = 0;

int32_t recording_init(const client::sdk_callbacks* callbacks, const char* folder, int32_t log_level, const char* host,
                       int32_t port) {
  // A null host stays an empty optional, distinct from an empty string. A null folder becomes text
  // because a std::string cannot be built from null.
  last_call = {folder ? folder : "(null)", host ? std::optional<std::string>(host) : std::nullopt, port, log_level,
               callbacks};
  return init_answer;
}

TEST(control_client_init, unset_central_server_gives_null_and_0) {
  temp_folder home;
  scoped_env local("PLS_LOCAL_APPDATA", home.path());
  memory_registry store;
  init_answer = 0;
  const client::sdk_callbacks callbacks;
  EXPECT_EQ(InitControlClient(&callbacks, store, 3, recording_init), 0);
  EXPECT_FALSE(last_call.host);
  EXPECT_EQ(last_call.port, 0);
  EXPECT_EQ(last_call.log_level, 3);
  EXPECT_EQ(last_call.callbacks, &callbacks);
  EXPECT_EQ(last_call.folder, home.path() + "Pelorin Server/");
}

TEST(control_client_init, a_set_central_server_reaches_the_client) {
  memory_registry store;
  store.set_string(registry_root::user, registry_settings::key_path, central_server_host_value, "127.0.0.1");
  store.set_dword(registry_root::user, registry_settings::key_path, central_server_port_value, 42001);
  init_answer = 1;
  EXPECT_EQ(InitControlClient(nullptr, store, 0, recording_init), 1);
  EXPECT_EQ(last_call.host, "127.0.0.1");
  EXPECT_EQ(last_call.port, 42001);
}

TEST(control_client_init, settings_table) {
  struct row {
    const char* name;
    std::optional<std::string> host;
    std::optional<uint32_t> port;
    central_server_endpoint expected;
  };
  const row rows[] = {
      {"nothing", std::nullopt, std::nullopt, {"", 0}},
      {"host only", "cs.example", std::nullopt, {"cs.example", 0}},
      {"port only", std::nullopt, 2778, {"", 2778}},
      {"port beyond 16 bits", "cs.example", 70000, {"cs.example", 0}},
  };
  for (const row& r : rows) {
    memory_registry store;
    if (r.host) store.set_string(registry_root::user, registry_settings::key_path, central_server_host_value, *r.host);
    if (r.port) store.set_dword(registry_root::user, registry_settings::key_path, central_server_port_value, *r.port);
    EXPECT_EQ(ReadCentralServerSetting(store), r.expected) << r.name;
  }
}

TEST(control_client_init, no_tls_context_counts_as_failure) {
  memory_registry store;
  // 0 and 1 pass through unchanged, while 2 comes back as -1, just like -1 itself.
  for (const auto& [answer, result] : {std::pair{0, 0}, std::pair{1, 1}, std::pair{-1, -1}, std::pair{2, -1}}) {
    init_answer = answer;
    EXPECT_EQ(InitControlClient(nullptr, store, 0, recording_init), result) << answer;
  }
}

TEST(control_client_init, the_real_client_starts_once) {
  temp_folder home;
  scoped_ipc_namespace ipc_names;
  scoped_env local("PLS_LOCAL_APPDATA", home.path());
  memory_registry store;
  EXPECT_EQ(InitControlClient(nullptr, store, 0), 0);
  EXPECT_EQ(InitControlClient(nullptr, store, 0), 1);
  EXPECT_TRUE(client::sdk_initialized());
  // Without the shutdown the client would still be running for whatever the process does next.
  client::sdk_shutdown({});
}

}  // namespace
}  // namespace pls
