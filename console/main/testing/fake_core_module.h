#pragma once
// A stand-in for the console's core module in tests of the windows above it: it records every request
// (bus message 1031) with a copy of its bag, answers each request code from a script, answers the
// settings queries (1028: window geometry, banner, popup flag; others from a script) and keeps what the
// windows store through them, and puts notifications (1030) and module messages (1029) on the bus as the
// real module's posts would arrive. Owned by the test; GUI thread only.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "console/shell/engine.h"
#include "console/shell/gui_module.h"
#include "console/shell/param_bag.h"

namespace pls::testing {

class fake_core_module : public IGUIModule {
 public:
  // Fills the caller's bag (the request or query as sent) with an answer.
  using answer_fn = std::function<void(CParamBag&)>;

  struct request {
    int code;
    CParamBag bag;  // as the caller sent it, before any answer was filled in
  };

  struct geometry {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t splitter = 0;
    bool operator==(const geometry&) const = default;
  };

  explicit fake_core_module(IPLSEngine* engine) : engine_(engine) {}

  int HandleMessage(int message, int code, CParamBag* bag) override;

  // Script of the requests: the values of `answer` are set into the caller's bag (replacing its keys), or
  // the function fills it. A later script of the same code replaces the earlier one.
  void answer(int code, const CParamBag& answer);
  void answer(int code, answer_fn fill);
  // Script of queries; the same rules. A script of one of the settings queries below replaces its
  // built-in answer (nothing is stored then), so a test can hand the window any stored value.
  void answer_query(int code, const CParamBag& answer);
  void answer_query(int code, answer_fn fill);
  // Drops the script of a query: its built-in answer, or none, again.
  void forget_query(int code) { queries_script_.erase(code); }

  // The stored window geometry that query 3045 answers (nothing stored: no keys, as a first start reads);
  // query 3046 stores what the window sends.
  void set_geometry(std::optional<geometry> stored) { geometry_ = stored; }
  const std::optional<geometry>& stored_geometry() const { return geometry_; }
  // The banner setting that query 1054 answers; query 1055 sets it.
  void set_banner_hidden(bool hidden) { banner_hidden_ = hidden; }
  bool banner_hidden() const { return banner_hidden_; }
  // The popup setting query 3202 answers for a session kind and room name; `popups_default` for the rest.
  void set_popup_enabled(uint8_t kind, const std::wstring& room, bool on) { popups_[{kind, room}] = on; }
  bool popups_default = true;

  // Every request in order, and those of one code.
  const std::vector<request>& requests() const { return requests_; }
  std::vector<request> requests_of(int code) const;
  // Every query (1028) this module saw, in order, as sent.
  const std::vector<request>& queries() const { return queries_; }
  std::vector<request> queries_of(int code) const;
  // True when no request and no query was heard (since the start or the last clear()).
  bool heard_nothing() const { return requests_.empty() && queries_.empty(); }
  void clear() {
    requests_.clear();
    queries_.clear();
  }

  // Puts a notification (1030) or a module message (1029) on the bus through the engine, to every module
  // in order; gives the bag as the modules left it (the main window adds to some).
  CParamBag notify(int code, CParamBag bag);
  CParamBag module_message(int code, CParamBag bag);

 private:
  void OnQuery(int code, CParamBag& bag);
  static void Fill(const std::variant<CParamBag, answer_fn>& script, CParamBag& bag);

  IPLSEngine* engine_;
  std::map<int, std::variant<CParamBag, answer_fn>> requests_script_;
  std::map<int, std::variant<CParamBag, answer_fn>> queries_script_;
  std::vector<request> requests_;
  std::vector<request> queries_;
  std::optional<geometry> geometry_;
  bool banner_hidden_ = false;
  std::map<std::pair<uint8_t, std::wstring>, bool> popups_;
};

}  // namespace pls::testing
