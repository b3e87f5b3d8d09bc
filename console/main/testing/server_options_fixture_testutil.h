#pragma once
// The fixture of the server options pages' tests: the main window with a session, the fake core module
// serving the server's configuration from a map (3163) and answering commits (3165) with a chosen result,
// and helpers that read and change the pages' controls the way the user does. Test thread only.
#include <map>
#include <string>
#include <vector>

#include "console/main/testing/main_window_fixture_testutil.h"

namespace pls::testing {

struct server_options_fixture : main_window_fixture {
  server_options_fixture();

  // Opens the window with a session of that kind and shows the page, loaded from `config`.
  void open_page(int page, int32_t kind = session_kind_local);
  // The page again through its navigation button's path (ShowPage), which reloads it.
  void show(int page);

  // Names asked by the last load (3163), in order.
  std::vector<std::wstring> asked_names() const;
  // Pairs sent by the last apply (3165); empty when none was sent.
  std::map<std::wstring, std::wstring> sent_pairs() const;
  size_t applies() const;

  // A bound or value control's value ("(none)" when it has none).
  std::wstring value(const std::wstring& name);
  // An edit's text set as typing sets it (the edit tells its parent it changed).
  void type(const std::wstring& name, const std::wstring& text);
  // A button's click as the button reports it to the window.
  void press(const std::wstring& name);
  bool enabled(const std::wstring& name);
  bool apply_enabled() { return enabled(L"server_options_apply_button"); }
  bool overlay_shown();
  // The texts of the error boxes asked for (type 2) since the last forget_boxes(), in order.
  std::vector<std::wstring> error_boxes() const;
  void forget_boxes() { boxes_forgotten_ = all_error_boxes().size(); }
  // Closes every open error box.
  void close_error_boxes();

  // The server's configuration as the core module's snapshot holds it.
  std::map<std::wstring, std::wstring> config{
      {L"server_port", L"6005"},          {L"server_port_probing", L"on"},     {L"server_port_range", L"6000-10000"},
      {L"udp_port_range", L"5000-15000"}, {L"log_path", L"/var/log/pl"},       {L"log_level", L"1"},
      {L"remote_control_enabled", L"on"}, {L"remote_control_login", L"admin"}, {L"remote_control_password", L""},
      {L"remote_allowed_ips", L""},       {L"web_interface_enabled", L"off"},  {L"web_server_port", L"5999"},
  };
  // Answer of a commit: key 1 the result, or key 255 when `commit_failure` is set.
  uint32_t commit_result = 20;
  bool commit_failure = false;

 private:
  std::vector<std::wstring> all_error_boxes() const;
  size_t boxes_forgotten_ = 0;
};

}  // namespace pls::testing
