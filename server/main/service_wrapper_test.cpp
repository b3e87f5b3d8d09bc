#include "server/main/service_wrapper.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "engine/clock.h"
#include "engine/net_testutil.h"
#include "platform/folders.h"
#include "platform/processes.h"
#include "platform/service_manager.h"
#include "platform/testutil.h"

namespace pls {

namespace {

TEST(service_wrapper, operations_on_the_server_service) {
  memory_service_manager services;
  EXPECT_EQ(service_remove_result::not_installed, service_uninstall(services));
  EXPECT_FALSE(service_start_stop(services, true));
  EXPECT_EQ(service_install_result::installed, service_install(services, "/opt/pls/plserver"));
  auto info = services.query("pelorin_server");
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ((std::vector<std::string>{"/opt/pls/plserver"}), info->config.command);
  EXPECT_EQ("Pelorin Chat Room Server", info->config.display_name);
  EXPECT_EQ("Pelorin Chat Room Server service provides multi-room chat room server for Pelorin network",
            info->config.description);
  EXPECT_EQ(service_install_result::exists, service_install(services, "/opt/pls/plserver"));
  EXPECT_TRUE(service_set_autostart(services, false));
  EXPECT_FALSE(services.query("pelorin_server")->config.autostart);
  EXPECT_TRUE(service_start_stop(services, true));
  EXPECT_EQ(1, services.start_count());
  EXPECT_EQ(service_remove_result::removed, service_uninstall(services));
  EXPECT_FALSE(services.query("pelorin_server").has_value());
}

TEST(service_wrapper, dispatcher_runs_the_server_until_stopped) {
  temp_folder profile;
  uint16_t port = free_server_port();
  write_text_file(profile.path() + "pl_server.conf",
                  "server_port=" + std::to_string(port) + "\nserver_port_probing=off\n");
  memory_service_manager services;
  ASSERT_EQ(service_install_result::installed, service_install(services, "/opt/pls/plserver"));
  startup_values values{profile.path(), profile.path() + "pl_server.conf", profile.path() + "commands.inc",
                        "00112233445566778899aabbccddeeff"};
  bool ran = false;
  std::string error;
  std::thread runner([&] { ran = service_run_dispatcher(services, values, error); });
  ASSERT_TRUE(services.wait_for_state(service_running, 10000));
  EXPECT_TRUE(wait_until([&] {
    int fd = connect_loopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }));
  ASSERT_TRUE(services.control("pelorin_server", service_control_stop));
  runner.join();
  EXPECT_TRUE(ran) << error;
  EXPECT_EQ(service_stopped, services.reports().back().status.current_state);
}

// A service that reports stop-pending at the stop request and stopped only once `release` is set.
struct slow_stopping_service {
  memory_service_manager services;
  std::atomic<bool> release{false};
  std::thread runner;

  slow_stopping_service() {
    EXPECT_EQ(service_install_result::installed, service_install(services, "/opt/pls/plserver"));
    EXPECT_TRUE(services.start("pelorin_server"));
    runner = std::thread([this] {
      services.run_dispatcher("pelorin_server", [this] {
        std::atomic<bool> asked{false};
        services.register_control_handler("pelorin_server", [&](uint32_t) {
          services.set_status({service_own_process, service_stop_pending});
          asked = true;
        });
        services.set_status({service_own_process, service_running, service_accept_stop});
        while (!asked || !release) sleep_ms(5);
        services.set_status({service_own_process, service_stopped});
      });
    });
    EXPECT_TRUE(services.wait_for_state(service_running, 10000));
  }
  ~slow_stopping_service() {
    release = true;
    services.post_control(service_control_stop);
    runner.join();
  }
};

TEST(service_wrapper, a_stop_is_waited_for_until_the_service_has_stopped_or_the_wait_ends) {
  {
    // It stops on its own thread once asked: the stop returns after the report, not at the request.
    slow_stopping_service service;
    service.release = true;
    EXPECT_EQ(service_stop_outcome::stopped, service_stop_and_wait(service.services, service_stop_wait_ms));
    EXPECT_EQ(service_stopped, service.services.query("pelorin_server")->status.current_state);
  }
  {
    // It never reports stopped: the wait ends, on a clock moved by hand, and says so.
    slow_stopping_service service;
    clock_set_manual(1000);
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        clock_advance(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    EXPECT_EQ(service_stop_outcome::still_stopping, service_stop_and_wait(service.services, service_stop_wait_ms));
    done = true;
    ticker.join();
    clock_set_real();
    EXPECT_EQ(service_stop_pending, service.services.query("pelorin_server")->status.current_state);
  }
  // Nothing running: nothing to wait for.
  memory_service_manager services;
  ASSERT_EQ(service_install_result::installed, service_install(services, "/opt/pls/plserver"));
  EXPECT_EQ(service_stop_outcome::not_stopped, service_stop_and_wait(services, service_stop_wait_ms));
}

// The memory layer with the process that runs the service, as a real layer records it: the process's id
// while the service has not reported stopped. The process is a child that ends when `end_process` is
// called (or the test ends).
class services_with_process : public memory_service_manager {
 public:
  services_with_process() {
    EXPECT_EQ(::pipe(hold_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(hold_[1]);
      char c;
      while (::read(hold_[0], &c, 1) < 0) {
      }
      ::_exit(0);
    }
    ::close(hold_[0]);
  }
  ~services_with_process() override {
    end_process();
    wait_child(pid_, 10000);
  }
  // The process ends; it is left unreaped, as a process that is not ours would be gone.
  void end_process() {
    if (hold_[1] >= 0) ::close(hold_[1]);
    hold_[1] = -1;
  }
  pid_t pid() const { return pid_; }

  service_lookup lookup(const std::string& name, service_info& info) override {
    const service_lookup found = memory_service_manager::lookup(name, info);
    if (found == service_lookup::found && info.status.current_state != service_stopped) info.pid = pid_;
    return found;
  }

 private:
  int hold_[2] = {-1, -1};
  pid_t pid_ = -1;
};

// A service that reports stopped at once when asked; its process ends right after that report, or not
// (`process_ends`).
struct promptly_stopping_service {
  services_with_process services;
  std::thread runner;

  explicit promptly_stopping_service(bool process_ends) {
    EXPECT_EQ(service_install_result::installed, service_install(services, "/opt/pls/plserver"));
    EXPECT_TRUE(services.start("pelorin_server"));
    runner = std::thread([this, process_ends] {
      services.run_dispatcher("pelorin_server", [this, process_ends] {
        std::atomic<bool> asked{false};
        services.register_control_handler("pelorin_server", [&](uint32_t) {
          services.set_status({service_own_process, service_stopped});
          if (process_ends) services.end_process();
          asked = true;
        });
        services.set_status({service_own_process, service_running, service_accept_stop});
        while (!asked) sleep_ms(5);
      });
    });
    EXPECT_TRUE(services.wait_for_state(service_running, 10000));
  }
  ~promptly_stopping_service() { runner.join(); }
};

TEST(service_wrapper, a_stop_also_waits_for_the_process_that_ran_the_service_to_end) {
  {
    // Its process ends right after the report: the stop is over.
    promptly_stopping_service service(true);
    EXPECT_EQ(service_stop_outcome::stopped, service_stop_and_wait(service.services, service_stop_wait_ms));
    EXPECT_FALSE(process_alive(service.services.pid()));
  }
  // Its process goes on after the report (writing its files back, holding its profile): the stop is not
  // over, and after the wait, on a clock moved by hand, it says so.
  promptly_stopping_service service(false);
  clock_set_manual(1000);
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      clock_advance(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  EXPECT_EQ(service_stop_outcome::still_stopping, service_stop_and_wait(service.services, service_stop_wait_ms));
  done = true;
  ticker.join();
  clock_set_real();
  EXPECT_EQ(service_stopped, service.services.query("pelorin_server")->status.current_state);
  EXPECT_TRUE(process_alive(service.services.pid()));
}

TEST(service_wrapper, dispatcher_outside_the_service_layer_says_so) {
  memory_service_manager services;
  services.set_started_as_service(false);
  std::string error;
  EXPECT_FALSE(service_run_dispatcher(services, startup_values{}, error));
  EXPECT_NE(std::string::npos, error.find("not started by the service manager"));
}

// The body of the service process that the real layer starts in the next test: this test program,
// run with a filter that selects only this test and the environment the layer adds.
TEST(service_wrapper_child, DISABLED_run_as_service) {
  const char* profile = std::getenv("PLS_TEST_SERVICE_PROFILE");
  ASSERT_NE(nullptr, profile);
  auto services = file_service_manager::from_environment();
  startup_values values{profile, std::string(profile) + "pl_server.conf", std::string(profile) + "commands.inc",
                        "00112233445566778899aabbccddeeff"};
  std::string error;
  EXPECT_TRUE(service_run_dispatcher(*services, values, error)) << error;
}

TEST(service_wrapper, real_layer_starts_a_service_that_runs_the_server_and_stops_it) {
  temp_folder state, profile;
  uint16_t port = free_server_port();
  write_text_file(profile.path() + "pl_server.conf",
                  "server_port=" + std::to_string(port) + "\nserver_port_probing=off\n");
  file_service_manager services(state.path());
  service_config config;
  config.name = "pelorin_server";
  config.command = {program_path(), "--gtest_filter=service_wrapper_child.DISABLED_run_as_service",
                    "--gtest_also_run_disabled_tests"};
  // The service gets no environment of ours but what its record carries.
  config.environment = {"PLS_TEST_SERVICE_PROFILE=" + profile.path()};
  ASSERT_EQ(service_install_result::installed, services.install(config));
  ASSERT_TRUE(service_start_stop(services, true));

  auto state_is = [&](uint32_t wanted) {
    auto info = services.query("pelorin_server");
    return info && info->status.current_state == wanted;
  };
  ASSERT_TRUE(wait_until([&] { return state_is(service_running); }, 20000));
  EXPECT_TRUE(wait_until([&] {
    int fd = connect_loopback(port);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
  }));
  EXPECT_TRUE(services.is_running("pelorin_server"));

  ASSERT_TRUE(service_start_stop(services, false));
  EXPECT_TRUE(wait_until([&] { return state_is(service_stopped); }, 20000));
  EXPECT_TRUE(wait_until([&] {
    int fd = connect_loopback(port);
    if (fd >= 0) ::close(fd);
    return fd < 0;
  }));
  EXPECT_FALSE(service_start_stop(services, false));  // a second stop finds nothing running
  EXPECT_EQ(service_remove_result::removed, service_uninstall(services));
}

}  // namespace

}  // namespace pls
