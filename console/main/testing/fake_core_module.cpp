/*
 * Stands in for the core on the message bus by logging what it hears and writing answers into the
 * sender's own bag. HandleMessage copies each request or query to its log first, then lets a
 * script answer; queries without a script fall to OnQuery's built-in settings, which keep state
 * between calls. Both kinds of script go through Fill. In the other direction, notify and
 * module_message send a bag out through the engine and hand back what the receivers left in it.
 */
#include "console/main/testing/fake_core_module.h"

#include "console/shell/bus_codes.h"

namespace pls::testing {
namespace {

// Returns copies, so a result outlives a later clear().
std::vector<fake_core_module::request> of_code(const std::vector<fake_core_module::request>& all, int code) {
  std::vector<fake_core_module::request> out;
  for (const auto& r : all)
    if (r.code == code) out.push_back(r);
  return out;
}

}  // namespace

int fake_core_module::HandleMessage(int message, int code, CParamBag* bag) {
  if (message == bus_core_request) {
    // Logged before Fill writes to the bag. A null bag is logged as an empty one and gets no
    // answer.
    requests_.push_back(request{code, bag ? *bag : CParamBag()});
    auto it = requests_script_.find(code);
    if (bag && it != requests_script_.end()) Fill(it->second, *bag);
  } else if (message == bus_query) {
    queries_.push_back(request{code, bag ? *bag : CParamBag()});
    if (bag) OnQuery(code, *bag);
  }
  return 0;
}

void fake_core_module::OnQuery(int code, CParamBag& bag) {
  // Checked before the switch, so a scripted "set" query leaves geometry_ and banner_hidden_
  // untouched.
  if (auto it = queries_script_.find(code); it != queries_script_.end()) {
    Fill(it->second, bag);
    return;
  }
  switch (code) {
    case QUERY_WINDOW_GEOMETRY:
      if (geometry_) {
        const int32_t values[] = {geometry_->left, geometry_->top, geometry_->width, geometry_->height,
                                  geometry_->splitter};
        for (int key = 1; key <= 5; ++key) bag.Set(CParamValue(key, values[key - 1]));
      }
      return;
    case QUERY_SET_WINDOW_GEOMETRY:
      geometry_ = geometry{bag.Get(1).GetInt(), bag.Get(2).GetInt(), bag.Get(3).GetInt(), bag.Get(4).GetInt(),
                           bag.Get(5).GetInt()};
      return;
    case QUERY_HIDE_BANNER:
      // Key 1 is written only when the banner is hidden; otherwise the bag goes back as it came.
      if (banner_hidden_) bag.Set(CParamValue(1, int32_t{1}));
      return;
    case QUERY_SET_HIDE_BANNER: banner_hidden_ = bag.Get(1).GetInt() != 0; return;
    case QUERY_POPUP_NOTIFICATION: {
      // A stored choice wins over popups_default: with (4, "quiet") stored as false, key 3 stays
      // unset even while the default is true.
      auto it = popups_.find({bag.Get(1).GetByte(), bag.Get(2).GetWString()});
      // As the settings store answers: the flag only when the setting is on.
      if (it != popups_.end() ? it->second : popups_default) bag.Set(CParamValue(3, uint8_t{1}));
      return;
    }
    default: return;
  }
}

void fake_core_module::Fill(const std::variant<CParamBag, answer_fn>& script, CParamBag& bag) {
  if (const auto* values = std::get_if<CParamBag>(&script)) {
    // Each value carries its own key, so Set needs no other. An empty script writes nothing but
    // still counts as an answer.
    for (const auto& [key, value] : values->Values()) bag.Set(value);
  } else if (const auto& fill = std::get<answer_fn>(script)) {
    // Runs the function held in the script map, so it must not replace or forget its own script
    // while running.
    fill(bag);
  }
}

void fake_core_module::answer(int code, const CParamBag& answer) { requests_script_[code] = answer; }
void fake_core_module::answer(int code, answer_fn fill) { requests_script_[code] = std::move(fill); }
void fake_core_module::answer_query(int code, const CParamBag& answer) { queries_script_[code] = answer; }
void fake_core_module::answer_query(int code, answer_fn fill) { queries_script_[code] = std::move(fill); }

std::vector<fake_core_module::request> fake_core_module::requests_of(int code) const {
  return of_code(requests_, code);
}

std::vector<fake_core_module::request> fake_core_module::queries_of(int code) const { return of_code(queries_, code); }

CParamBag fake_core_module::notify(int code, CParamBag bag) {
  bag.SetCode(code);
  // Receivers write into this by-value copy, which is why it is returned. Without an engine it
  // comes back with only its code changed.
  if (engine_) engine_->SendMessage(bus_notification, code, &bag);
  return bag;
}

CParamBag fake_core_module::module_message(int code, CParamBag bag) {
  bag.SetCode(code);
  if (engine_) engine_->SendMessage(bus_module_message, code, &bag);
  return bag;
}

}  // namespace pls::testing
