/*
 * Gives the window under test its shell services, drawing on the skin engine, the program's own
 * password and e-mail checks, and queries over the bus.
 */
#include "console/main/testing/main_window_shell_testutil.h"
#include "console/engine/small_services.h"
#include "console/gui/base/handle_ids.h"
#include "console/shell/bus_codes.h"
#include "console/shell/password_rating.h"

namespace pls::testing {

CParamBag* main_window_shell::GetBindings(CParamBag* out) {
  if (!out) return out;
  // Bindings set by a test take the place of the skin's.
  if (bindings) {
    *out = *bindings;
    return out;
  }
  // Without a skin engine of this type the caller's bag is left as it was.
  if (auto* skin = dynamic_cast<CSkinEngine*>(GetSkinEngine())) *out = skin->GetBindings();
  return out;
}

CParamBag main_window_shell::Description(int id) {
  ISkinEngine* skin = GetSkinEngine();
  return skin ? skin->GetWindowDescription(id) : CParamBag();
}

HWND main_window_shell::GetMainDialogWindow() {
  CParamBag query(QUERY_MAIN_WINDOW);
  SendMessage(bus_query, QUERY_MAIN_WINDOW, &query);
  // The window travels as a numeric id in key 1 and is turned back into a handle here.
  return gui::handle_from_id<HWND>(query.Get(1).GetUInt());
}

int main_window_shell::RatePasswordStrength(const std::wstring& password, const std::wstring& user) {
  ++ratings;
  return pls::RatePasswordStrength(password, user);
}

bool main_window_shell::IsValidEmail(const std::wstring& text) { return pls::IsValidEmail(text); }

std::vector<CParamBag> main_window_shell::dialog_requests() const {
  std::vector<CParamBag> out;
  // Picks the requests out of everything sent, in the order of the record.
  for (const sent& s : messages())
    if (s.message == bus_module_message && s.code == MM_SHOW_SIMPLE_DIALOG) out.push_back(s.bag);
  return out;
}

}  // namespace pls::testing
