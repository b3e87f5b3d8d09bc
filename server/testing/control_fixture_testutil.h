#pragma once
// A whole server (main server, room server, control server) on a temporary profile with one room
// "Lobby" and remote control on, for tests that drive the control server with test consoles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/clock.h"
#include "engine/config_file.h"
#include "engine/logger_testutil.h"
#include "engine/net_testutil.h"
#include "engine/ssl_setup.h"
#include "engine/tcp_listener_group.h"
#include "platform/testutil.h"
#include "server/console_link/link_testutil.h"
#include "server/control/pls_control_server.h"
#include "server/control/test_console_testutil.h"
#include "server/main/pls_main_server.h"
#include "server/rooms/config_params.h"

namespace pls {

constexpr const char* admin = "Admin";
constexpr const char* admin_password = "s3cret-Pass";
constexpr const char* room_password = "room-Access-9";

class control_server_test : public ::testing::Test {
 protected:
  // One certificate for the whole suite: making an RSA key takes a while.
  static void SetUpTestSuite() {
    config_params::build_table();
    shared_ = new temp_folder();
    config_file2 store;
    store.open(shared_->file("pass.conf"), false);
    ASSERT_EQ(generate_certificate("", shared_->file("cert.pem").c_str(), &store), CERT_OK);
    pass_phrase_hex_ = store.get_value(ssl_certificate_param_key);
  }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }

  void write_profile(const std::string& extra) {
    std::string certificate;
    ASSERT_GT(read_file(shared_->file("cert.pem"), certificate, "rb"), 0);
    ASSERT_TRUE(write_text_file(folder_.file("cert.pem"), certificate));
    main_port_ = free_server_port();
    std::string config = "server_port=" + std::to_string(main_port_) +
                         "\nserver_port_range=" + std::to_string(main_port_) + "-" + std::to_string(main_port_ + 1000) +
                         "\ninterface=127.0.0.1\nlog_level=2\nlog_path=" + log_folder_.path() +
                         "\nSSL_certificate_param=" + pass_phrase_hex_ + "\nremote_control_login=" + admin +
                         "\nremote_control_password=" + admin_password + "\nrooms_available=" + rooms_ + "\n" + extra;
    ASSERT_TRUE(write_text_file(folder_.file("pl_server.conf"), config));
  }
  void start_server(const std::string& extra = "remote_control_enabled=on\n") {
    write_profile(extra);
    launch();
  }
  // Starts on the profile as it is (a restart keeps what the last run saved).
  void launch() {
    group_ = std::make_unique<tcp_listener_group>(false);
    server_ = std::make_unique<pls_main_server>(group_.get());
    server_->start(folder_.path(), folder_.file("pl_server.conf"), true, folder_.file("commands.inc"), false, nullptr);
    log_to_folder(log_folder_.path(), 0xFF);
  }
  void stop_server() {
    if (!server_) return;
    server_->detach_listeners();
    server_->stop();
    // The listener group's thread may still be handing a socket to the server: it goes first.
    group_.reset();
    server_.reset();
  }
  void TearDown() override {
    stop_server();
    stop_logging_to_files();
    clock_set_real();
  }
  pls_control_server& control() { return *server_->control_server(); }
  std::string log() { return logged_text(log_folder_.path()); }

  bool full_login(test_console& console, packet& reply) {
    return console.log_in(main_port_, 3, admin, admin_password, reply);
  }
  // Operation 6 for a room with `password`, until the room is connecting.
  bool start_room(test_console& console, const std::string& room, const std::string& password) {
    std::string start;
    write_start_room_payload({password, 0, 0}, start);
    packet p(106);
    p.add(1, uint8_t{6});
    p.add(2, room);
    p.add(3, start);
    return console.send(p) && wait_until([&] {
             control_room_record r;
             return control().room_copy(room, r) && r.info.state == room_connecting;
           });
  }
  // Runs the control server's work thread on the hand-driven clock.
  void run_work_thread() { ASSERT_TRUE(control().run_passes(0, 2)); }

  scoped_ipc_namespace ipc_names_;  // the main server's local link is this test's own
  static inline temp_folder* shared_ = nullptr;
  static inline std::string pass_phrase_hex_;
  temp_folder folder_;
  temp_folder log_folder_;
  uint16_t main_port_ = 0;
  std::string rooms_ = "Lobby";  // the profile's rooms, as rooms_available lists them
  std::unique_ptr<tcp_listener_group> group_;
  std::unique_ptr<pls_main_server> server_;
};

}  // namespace pls
