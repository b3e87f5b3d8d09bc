/*
 * Runs xpls_service under an in-memory service manager and checks what a start and a stop leave
 * behind: the reported exit codes, the main server object, the profile lock and the listening
 * port. The dispatcher blocks while the service runs, so each test gives it a thread of its own,
 * waits for a reported state and joins that thread before judging the outcome. The tests of a
 * refused start install the service in a manager of their own and take just the profile folder and
 * the port from the fixture.
 */
#include "server/main/xpls_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "engine/net_testutil.h"
#include "platform/atomic_file.h"
#include "platform/profile_lock.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// The server run as a service under the in-memory service layer, on a profile of its own.
class xpls_service_test : public ::testing::Test {
 protected:
  void SetUp() override {
    port_ = free_server_port();
    ASSERT_NE(0, port_);
    write_text_file(profile_.path() + "pl_server.conf",
                    "server_port=" + std::to_string(port_) + "\nserver_port_probing=off\nlog_level=0\n");
    service_config config;
    config.name = service_name;
    // Nothing here launches this command: the test's own dispatcher thread plays the part of the
    // service process.
    config.command = {"/bin/true"};
    ASSERT_EQ(service_install_result::installed, manager_.install(config));
  }

  // Call this before the dispatcher thread starts, because on_start reads these values from the
  // service layer's side without a lock.
  void fill(xpls_service& service) {
    service.values.profile_folder = profile_.path();
    service.values.config_path = profile_.path() + "pl_server.conf";
    service.values.commands_path = profile_.path() + "commands.inc";
    service.values.server_id_text = "0123456789abcdef0123456789ABCDEF";
  }

  temp_folder profile_;
  uint16_t port_ = 0;
  memory_service_manager manager_;
};

TEST_F(xpls_service_test, runs_the_server_while_running_and_frees_it_on_stop) {
  xpls_service service(service_name, service_display_name, service_description, manager_);
  fill(service);
  bool dispatched = false;
  // `dispatched` can be a plain bool because it is read only after the join.
  std::thread dispatcher([&] { dispatched = service.run_dispatcher(); });
  ASSERT_TRUE(manager_.wait_for_state(service_running, 10000));
  EXPECT_NE(nullptr, service.main_server());
  EXPECT_TRUE(profile_lock::is_held(profile_.path()));
  EXPECT_TRUE(wait_until([&] {
    int fd = connect_loopback(port_);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }));

  ASSERT_TRUE(manager_.control(service_name, service_control_stop));
  ASSERT_TRUE(manager_.wait_for_state(service_stopped, 10000));
  dispatcher.join();
  EXPECT_TRUE(dispatched);
  // on_stop frees the main server first and releases the lock last, so a null pointer together
  // with a free lock shows that it ran to its end.
  EXPECT_EQ(nullptr, service.main_server());
  EXPECT_FALSE(profile_lock::is_held(profile_.path()));
  int fd = connect_loopback(port_);
  EXPECT_LT(fd, 0) << "still listening after the stop";
  if (fd >= 0) ::close(fd);
}

TEST_F(xpls_service_test, profile_held_by_another_server_or_unreadable_configuration_fails_the_start) {
  // on_start takes the lock before it probes the configuration. The first round therefore ends at
  // the lock with service code 1, and the second has to get the lock before it can end at the
  // configuration with code 4.
  for (bool locked : {true, false}) {
    memory_service_manager manager;
    service_config config;
    config.name = service_name;
    config.command = {"/bin/true"};
    ASSERT_EQ(service_install_result::installed, manager.install(config));
    // Scoped to one round, so that the second round starts with no other holder of the profile.
    profile_lock other;
    if (locked) {
      ASSERT_EQ(profile_lock::result::acquired, other.acquire(profile_.path()));
    }
    xpls_service service(service_name, service_display_name, service_description, manager);
    fill(service);
    // A folder where the configuration file should be.
    if (!locked) service.values.config_path = profile_.path();
    std::thread dispatcher([&] { service.run_dispatcher(); });
    ASSERT_TRUE(manager.wait_for_state(service_stopped, 10000));
    dispatcher.join();
    service_status last = manager.reports().back().status;
    EXPECT_EQ(service_stopped, last.current_state);
    EXPECT_EQ(xpls_service::win32_service_specific_error, last.win32_exit_code);
    EXPECT_EQ(locked ? xpls_service::exit_profile_locked : xpls_service::exit_config_unreadable,
              last.service_exit_code);
    EXPECT_EQ(nullptr, service.main_server());
    // In the locked round `other` still holds the lock, so only the other round can show that the
    // failed start gave its own lock back.
    EXPECT_FALSE(!locked && profile_lock::is_held(profile_.path()));
    int fd = connect_loopback(port_);
    EXPECT_LT(fd, 0) << "listening after a failed start";
    if (fd >= 0) ::close(fd);
  }
}

// A service often runs as root: a profile folder every account may write is refused before the lock file
// or anything else is made in it.
TEST_F(xpls_service_test, a_profile_folder_every_account_may_write_fails_the_start_before_anything_is_made) {
  memory_service_manager manager;
  service_config config;
  config.name = service_name;
  config.command = {"/bin/true"};
  ASSERT_EQ(service_install_result::installed, manager.install(config));
  ASSERT_EQ(::chmod(profile_.path().c_str(), 0777), 0);
  xpls_service service(service_name, service_display_name, service_description, manager);
  fill(service);
  std::thread dispatcher([&] { service.run_dispatcher(); });
  // The result is kept instead of asserted here, so that the thread is joined and the folder's
  // mode restored before the test can end. A service that did start is stopped first, or the join
  // would wait forever.
  const bool refused = manager.wait_for_state(service_stopped, 10000);
  if (!refused && manager.wait_for_state(service_running, 10000)) manager.control(service_name, service_control_stop);
  dispatcher.join();
  ::chmod(profile_.path().c_str(), 0700);
  ASSERT_TRUE(refused) << "the service started";
  service_status last = manager.reports().back().status;
  EXPECT_EQ(xpls_service::win32_service_specific_error, last.win32_exit_code);
  EXPECT_EQ(xpls_service::exit_profile_unusable, last.service_exit_code);
  EXPECT_EQ(nullptr, service.main_server());
  // on_start checks the folder before it acquires the lock, so a refusal leaves no lock file.
  EXPECT_FALSE(path_exists(profile_.file(profile_lock::lock_file_name)));
}

}  // namespace

}  // namespace pls
