#include "console/engine/testing/core_module_testutil.h"

#include <sys/stat.h>

#include <filesystem>

#include "console/client/sdk.h"
#include "console/core/control_client_init.h"
#include "console/core/core_module.h"
#include "console/engine/engine_testutil.h"
#include "console/gui/window/win_shell.h"
#include "console/shell/bus_codes.h"
#include "console/shell/bus_driver_testutil.h"
#include "console/shell/registry_settings.h"
#include "console/shell/request_codes.h"
#include "console/shell/standins/standin_modules.h"
#include "engine/net_testutil.h"

namespace pls::testing {

// The switch is recorded before the outcome is returned, so a launch told to fail is listed too.
// The outcome is fixed for one console's life; restart_console begins the next with launches that
// succeed.
class launch_recorder : public server_launcher {
 public:
  launch_recorder(std::vector<std::string>& launches, bool fail) : launches_(launches), fail_(fail) {}
  bool launch(const std::wstring&, const std::string& server_switch) override {
    launches_.push_back(server_switch);
    return !fail_;
  }

 private:
  std::vector<std::string>& launches_;
  bool fail_;
};

namespace {

// Hears what the main window would, then hands it to the main stand-in.
class recording_main : public IGUIModule {
 public:
  recording_main(std::vector<heard_message>& heard, std::function<void(const heard_message&)>& on_heard,
                 std::unique_ptr<IGUIModule> inner)
      : heard_(heard), on_heard_(on_heard), inner_(std::move(inner)) {}
  int HandleMessage(int message, int code, CParamBag* bag) override {
    // Copied before the inner module sees it, so heard keeps the message as sent even if the
    // module writes into the same bag. A null bag becomes an empty one with had_bag false, which
    // tells it from a bag sent empty.
    heard_.push_back({message, code, bag ? *bag : CParamBag(), bag != nullptr});
    // The callback gets a reference into heard, good only until the next message is recorded,
    // since growth may move the elements.
    if (on_heard_) on_heard_(heard_.back());
    return inner_->HandleMessage(message, code, bag);
  }

 private:
  std::vector<heard_message>& heard_;
  std::function<void(const heard_message&)>& on_heard_;
  std::unique_ptr<IGUIModule> inner_;
};

}  // namespace

void core_module_test::SetUp() {
  local_appdata_ = std::make_unique<scoped_env>("PLS_LOCAL_APPDATA", home_.path());
  gui::set_headless_notify_area(true);
  start_server();
}

void core_module_test::TearDown() {
  // The console ends first, while the server it talks to is still up.
  if (gui) stop_console();
  control_server_test::TearDown();
}

void core_module_test::start_console(bool launch_fails) {
  gui_parts parts;
  parts.modules.push_back([this](IPLSEngine* engine) {
    return std::make_unique<recording_main>(heard, on_heard, CreateMainModuleStandin(engine));
  });
  parts.modules.push_back(CreateSimpleDialogsModuleStandin);
  parts.modules.push_back([this](IPLSEngine* engine) {
    core_module_options options;
    // The console's Central Server settings, as the test set them.
    options.settings = [this] {
      // Each call builds a fresh registry holding just the host and port, so writes to the copy
      // never reach the test's settings. A value the test left unset stays absent rather than
      // becoming empty or zero.
      auto copy = std::make_unique<memory_registry>();
      const char* key = registry_settings::key_path;
      if (auto host = settings.get_string(registry_root::user, key, central_server_host_value))
        copy->set_string(registry_root::user, key, central_server_host_value, *host);
      if (auto port = settings.get_dword(registry_root::user, key, central_server_port_value))
        copy->set_dword(registry_root::user, key, central_server_port_value, *port);
      return copy;
    };
    return CreateCoreModule(engine, std::move(options));
  });
  parts.modules.push_back(CreatePopupDialogsModuleStandin);
  parts.skin = [](IPLSEngine*) { return std::make_unique<empty_skin>(); };
  parts.services = std::make_unique<scripted_services>();
  parts.launcher = std::make_unique<launch_recorder>(launches, launch_fails);
  parts.program_path = home_.path() + "bin/console";
  // A server program beside the console for the shell to find; the recorder stands in for its launch.
  std::filesystem::create_directories(home_.path() + "bin");
  write_text_file(home_.path() + "bin/plserver", "#!/bin/sh\n");
  ::chmod((home_.path() + "bin/plserver").c_str(), 0755);
  gui = std::make_unique<CGUIBase>(std::move(parts));
  // A failed assertion returns from this method only; the calling test runs on unless it checks
  // for the failure itself.
  ASSERT_TRUE(gui->Start());
}

void core_module_test::stop_console() {
  if (!gui) return;
  gui->SendMessage(bus_quit, 0, nullptr);
  gui->Finish();
  // Leaves gui null, which makes a second stop, or the one in TearDown, do nothing.
  gui.reset();
}

CParamBag core_module_test::request(int code, CParamBag bag) { return send_request(*gui, code, std::move(bag)); }

CParamBag core_module_test::query(int code, CParamBag bag) { return send_query(*gui, code, std::move(bag)); }

int core_module_test::wait_for(int code, size_t from, int timeout_ms) {
  int found = -1;
  wait_until(
      [&] {
        // Pumping inside the condition lets queued messages be handled on this thread while it
        // waits. The scan restarts at `from` each time: with from 12 and the match at index 14,
        // the result is 14.
        driver_.pump();
        for (size_t i = from; i < heard.size(); ++i) {
          if (heard[i].message == bus_notification && heard[i].code == code) {
            found = static_cast<int>(i);
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

std::vector<heard_message> core_module_test::of(int message, int code) const {
  std::vector<heard_message> out;
  for (const heard_message& h : heard)
    if (h.message == message && h.code == code) out.push_back(h);
  return out;
}

int32_t core_module_test::open_remote(bool save) {
  // Taken before the request, so a log-in notification that arrives while the request is still
  // running is found too.
  const size_t from = heard.size();
  CParamBag open;
  open.Set(CParamValue(1, static_cast<uint8_t>(save ? 1 : 0)));
  open.Set(CParamValue(2, uint8_t{3}));
  open.Set(CParamValue(3, "127.0.0.1"));
  open.Set(CParamValue(4, static_cast<int16_t>(main_port_)));
  // The port travels as a signed 16-bit value: 40000 becomes -25536, with the same bits.
  open.Set(CParamValue(5, admin));
  open.Set(CParamValue(6, admin_password));
  const CParamBag answer = request(REQ_OPEN_SESSION, open);
  // A non-empty field 255 counts as an error here. The check doesn't end the method, so a refused
  // request still waits out the log-in timeout and returns -1.
  EXPECT_FALSE(answer.Get(255).GetLength()) << answer.Get(255).GetInt();
  const int at = wait_for(3136, from);
  EXPECT_GE(at, 0) << "no log-in";
  return at >= 0 ? heard[at].bag.Get(1).GetInt() : -1;
}

}  // namespace pls::testing
