/*
 * Plays the server side of the options pages and inspects what the pages send back. The
 * constructor registers two core handlers, one serving `config` and one answering commits, before
 * open_page starts the window. Helpers then change controls by name, and the core's recorded
 * requests show what was asked and applied. Error boxes are read from the shell's recorded dialog
 * requests, less those forgotten earlier.
 */
#include "console/main/testing/server_options_fixture_testutil.h"

#include <algorithm>

#include "console/gui/window/win_window.h"
#include "console/main/dialogs/simple_dlg.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"

namespace pls::testing {

server_options_fixture::server_options_fixture() {
  // The handler reads `config` when a request comes, so a test can change the map and call show()
  // to load the new values.
  core.answer(REQ_GET_SERVER_CONFIG, [this](CParamBag& bag) {
    std::vector<std::wstring> names;
    for (int key = 1; bag.Get(key).GetKey() != -1; ++key) names.push_back(bag.Get(key).GetWString());
    bag.Clear();
    int key = 1;
    for (const std::wstring& name : names) {
      // Names asked under keys 1 and 2 come back as pairs in keys 1-2 and 3-4. A name the map
      // lacks gets an empty value, so the pairs keep their places.
      auto it = config.find(name);
      bag.Set(CParamValue(key++, name));
      bag.Set(CParamValue(key++, it == config.end() ? std::wstring() : it->second));
    }
  });
  core.answer(REQ_SET_SERVER_CONFIG, [this](CParamBag& bag) {
    bag.Clear();
    bag.Set(CParamValue(commit_failure ? 255 : 1, commit_result));
  });
}

void server_options_fixture::open_page(int page, int32_t kind) {
  ASSERT_TRUE(start());
  give_session(7, kind);
  show(page);
}

void server_options_fixture::show(int page) {
  dlg()->ShowPage(page, 1);
  gui.pump();
}

std::vector<std::wstring> server_options_fixture::asked_names() const {
  const auto loads = core.requests_of(REQ_GET_SERVER_CONFIG);
  std::vector<std::wstring> names;
  if (loads.empty()) return names;
  // The reference points into the local `loads`, so the names are copied out before it goes.
  const CParamBag& bag = loads.back().bag;
  for (int key = 1; bag.Get(key).GetKey() != -1; ++key) names.push_back(bag.Get(key).GetWString());
  return names;
}

std::map<std::wstring, std::wstring> server_options_fixture::sent_pairs() const {
  const auto applies = core.requests_of(REQ_SET_SERVER_CONFIG);
  std::map<std::wstring, std::wstring> pairs;
  if (applies.empty()) return pairs;
  const CParamBag& bag = applies.back().bag;
  // Names sit at odd keys, each value one key higher; the walk ends at the first missing name. A
  // name sent twice keeps its last value.
  for (int key = 1; bag.Get(key).GetKey() != -1; key += 2)
    pairs[bag.Get(key).GetWString()] = bag.Get(key + 1).GetWString();
  return pairs;
}

size_t server_options_fixture::applies() const { return core.requests_of(REQ_SET_SERVER_CONFIG).size(); }

std::wstring server_options_fixture::value(const std::wstring& name) {
  auto* control = dlg() ? dlg()->Find<ISettingsParamTS>(name) : nullptr;
  return control ? control->GetValue() : L"(none)";
}

void server_options_fixture::type(const std::wstring& name, const std::wstring& text) {
  auto* edit = dlg() ? dlg()->Find<CEditTS>(name) : nullptr;
  ASSERT_NE(edit, nullptr) << "no edit";
  edit->SetText(text.c_str());
  gui.pump();
}

// The command goes straight to the window without a look at the button's state, so check enabled()
// separately when that matters.
void server_options_fixture::press(const std::wstring& name) {
  IObjectTS* control = child(name);
  ASSERT_NE(control, nullptr) << "no control";
  ::SendMessageW(window(), WM_COMMAND, MAKEWPARAM(control->GetCtrlId(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control->GetHwnd()));
  gui.pump();
}

bool server_options_fixture::enabled(const std::wstring& name) {
  IObjectTS* control = child(name);
  return control && control->IsEnabled();
}

bool server_options_fixture::overlay_shown() {
  CBaseDlgTS* overlay = dlg() ? dlg()->overlay() : nullptr;
  // An overlay object alone is not enough: its window must exist and be visible, parents included.
  return overlay && overlay->GetHwnd() && ::IsWindowVisible(overlay->GetHwnd());
}

std::vector<std::wstring> server_options_fixture::all_error_boxes() const {
  std::vector<std::wstring> texts;
  for (const CParamBag& request : shell.dialog_requests())
    if (request.Get(1).GetInt() == 2) texts.push_back(request.Get(5).GetWString());
  return texts;
}

std::vector<std::wstring> server_options_fixture::error_boxes() const {
  std::vector<std::wstring> texts = all_error_boxes();
  // The minimum keeps the erase inside the list. With 2 forgotten of 3 boxes the last one remains;
  // with 2 forgotten of 1 the result is empty.
  texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(std::min(boxes_forgotten_, texts.size())));
  return texts;
}

void server_options_fixture::close_error_boxes() {
  // Boxes without an id of their own get one below the callers' range.
  for (int id = 0; id < 1000; ++id) {
    // Each id is looked up afresh, and the pump lets one box finish closing before the next is
    // sought.
    if (HWND box = question(id)) {
      ::SendMessageW(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
      gui.pump();
    }
  }
}

}  // namespace pls::testing
