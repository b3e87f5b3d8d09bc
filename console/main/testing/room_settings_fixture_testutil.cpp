/*
 * Drives the room settings pages by control name and feeds them room configuration. A test calls
 * open_room first, because the other helpers look controls up in the dialog it starts. Readers
 * answer a missing control with "(none)" or false, while writers fail the test. Box texts come
 * from the requests the shell recorded, and configuration from a handler registered on the fake
 * core.
 */
#include "console/main/testing/room_settings_fixture_testutil.h"

#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"

namespace pls::testing {

void room_settings_fixture::open_room(const std::wstring& name, int32_t state, int32_t kind) {
  room = name;
  // ASSERT_TRUE leaves only this helper, so a failed start is recorded but the calling test runs
  // on. An empty name stops after the start, without session or row.
  ASSERT_TRUE(start());
  if (name.empty()) return;
  give_session();
  add_room(kind, name, state);
  ASSERT_TRUE(room_tree()->SelectRoom(kind, name));
  gui.pump();
}

std::wstring room_settings_fixture::value(const std::wstring& name) {
  auto* control = dynamic_cast<ISettingsParamTS*>(child(name));
  return control ? control->GetValue() : L"(none)";
}

void room_settings_fixture::set_value(const std::wstring& name, const std::wstring& text) {
  auto* control = dynamic_cast<ISettingsParamTS*>(child(name));
  ASSERT_NE(control, nullptr) << std::string(name.begin(), name.end());
  control->SetValue(text, 0);
}

std::wstring room_settings_fixture::text(const std::wstring& name) {
  auto* edit = dynamic_cast<CEditTS*>(child(name));
  return edit ? edit->GetText() : L"(none)";
}

void room_settings_fixture::type_text(const std::wstring& name, const std::wstring& text) {
  HWND edit = child_window(name);
  ASSERT_NE(edit, nullptr) << std::string(name.begin(), name.end());
  ::SetWindowTextW(edit, text.c_str());
  gui.pump();
}

bool room_settings_fixture::enabled(const std::wstring& name) {
  IObjectTS* c = child(name);
  // False also stands for a control that does not exist, so a test expecting false does not prove
  // the control is there.
  return c && c->IsEnabled();
}

bool room_settings_fixture::visible(const std::wstring& name) {
  IObjectTS* c = child(name);
  return c && c->IsVisible();
}

std::vector<std::wstring> room_settings_fixture::marks() {
  std::vector<std::wstring> out;
  for (HWND h : dlg()->marked_controls()) {
    IObjectTS* c = dlg()->FindChildByHwnd(h);
    out.push_back(c ? c->GetName() : L"?");
  }
  return out;
}

std::vector<std::wstring> room_settings_fixture::boxes() {
  std::vector<std::wstring> out;
  for (const CParamBag& bag : shell.dialog_requests()) out.push_back(bag.Get(5).GetWString());
  return out;
}

void room_settings_fixture::close_box() {
  // Boxes asked for without an id are found under -1.
  if (question(-1)) answer(-1, 0);
  pump_loop();
  gui.pump();
}

void room_settings_fixture::answer_room_config(const std::vector<std::pair<std::wstring, std::wstring>>& values,
                                               int32_t access) {
  // The lambda holds copies of values and access because it runs after this call has returned.
  core.answer(3173, [values, access](CParamBag& bag) {
    std::vector<std::wstring> names;
    for (int key = 4; bag.Get(key).GetKey() != -1; ++key) names.push_back(bag.Get(key).GetWString());
    // Copied before Clear empties the bag; both go back under their own keys, 1 and 2.
    const CParamValue id = bag.Get(1), room = bag.Get(2);
    bag.Clear();
    bag.Set(id);
    bag.Set(room);
    int key = 3;
    // The names asked from key 4 on become triples from key 3: two names fill keys 3 to 5 and 6 to
    // 8 with name, value, access. For a name listed twice in values the last entry wins.
    for (const std::wstring& name : names) {
      std::wstring v;
      for (const auto& [n, value] : values)
        if (n == name) v = value;
      bag.Set(CParamValue(key++, name));
      bag.Set(CParamValue(key++, v));
      bag.Set(CParamValue(key++, static_cast<uint32_t>(access)));
    }
  });
}

}  // namespace pls::testing
