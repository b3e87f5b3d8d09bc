/*
 * Finds the known name closest to a mistyped one and words the message that suggests it.
 * name_distance scores one pair, nearest_known_name keeps the best score over a list, and the
 * remaining functions put its answer into text. An empty string travels up as "nothing near", so
 * callers test for that instead of a separate flag.
 */
#include "engine/option_names.h"

#include <algorithm>

#include "engine/utils.h"

namespace pls {

size_t name_distance(const std::string& a, const std::string& b) {
  const std::string x = to_lower_ascii(a);
  const std::string y = to_lower_ascii(b);
  // d[i][j]: edits from the first i letters of x to the first j of y.
  std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
  for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= x.size(); ++i) {
    for (size_t j = 1; j <= y.size(); ++j) {
      const size_t changed = x[i - 1] == y[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      // A swap costs one edit from the cell two back on both sides: "--locla" against "--local"
      // scores 1 here, where two changed letters would make 2. The tests on i and j keep the
      // unsigned indices from going below 0.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[x.size()][y.size()];
}

std::string nearest_known_name(const std::string& name, const std::vector<std::string>& known) {
  constexpr size_t most_edits = 2;
  std::string nearest;
  // Starting at 3 with a strict comparison below rejects anything past two edits and keeps the
  // first of equals.
  size_t best = most_edits + 1;
  for (const std::string& candidate : known) {
    // Names whose lengths differ by more than the edits allowed cannot be near: skipped without the table.
    const size_t longer = std::max(name.size(), candidate.size());
    if (longer - std::min(name.size(), candidate.size()) > most_edits) continue;
    const size_t distance = name_distance(name, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

std::string did_you_mean(const std::string& name, const std::vector<std::string>& known) {
  const std::string nearest = nearest_known_name(name, known);
  return nearest.empty() ? std::string() : " (did you mean " + nearest + "?)";
}

std::string unknown_option_text(const std::string& option, const std::vector<std::string>& known) {
  return "unknown option " + option + did_you_mean(option, known);
}

std::vector<std::string> misspelt_variables(const char* const* environment, const std::vector<std::string>& known) {
  std::vector<std::string> refusals;
  for (const char* const* entry = environment; entry && *entry; ++entry) {
    const std::string text = *entry;
    // Without a "=" find gives npos, and the whole entry is taken as the name.
    const std::string name = text.substr(0, text.find('='));
    if (to_upper_ascii(name.substr(0, 4)) != "PLS_") continue;
    // This match is exact while the distance ignores letter case, so "pls_ipc_namespace" passes
    // here and is then reported at distance 0.
    if (std::find(known.begin(), known.end(), name) != known.end()) continue;
    const std::string nearest = nearest_known_name(name, known);
    if (nearest.empty()) continue;
    refusals.push_back(name + " is set, but nothing reads a variable of that name (did you mean " + nearest + "?)");
  }
  return refusals;
}

}  // namespace pls
