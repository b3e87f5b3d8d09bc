#pragma once
// What a refused room setting needs, told in the error box instead of only that a value was refused: the
// settings whose rule is a range or a length the user can miss, each with the language text that states
// it, and the check a page makes with that rule before sending (the bounds are the server's key schema's).
// Pure functions; any thread.
#include <cstdint>
#include <string>
#include <vector>

namespace pls {

// A refused parameter's bag in a rejection (3167, 3190): key 3 the server's code, a control_refusal
// (breaks_rule for a value the key's rule refuses).
inline constexpr int refusal_code_key = 3;
// A value stored but not in effect (a web port another program holds) rides in the same answer, marked
// under this key: {1 key, 2 the server's text, 4 one}. It is no refusal.
inline constexpr int not_in_effect_key = 4;

// The language text id stating the rule of `parameter`; null for a parameter without such a rule.
const wchar_t* SettingRuleTextId(const std::wstring& parameter);

// Whether `value` keeps the rule of `parameter`: digits only, as the server reads a number, from the
// rule's least to its most value. True for a parameter without such a rule (the server alone judges it).
bool KeepsSettingRule(const std::wstring& parameter, const std::wstring& value);

// The text ids of an error box about refused settings, one line each: "error_params" first when a
// refusal is not explained by a rule (`unexplained`, or a parameter of `by_rule` without a rule text),
// then the rule of each parameter refused by its rule, each once, in order. Only "error_params" when
// nothing is explained.
std::vector<std::wstring> RefusalTextIds(const std::vector<std::wstring>& by_rule, bool unexplained);

}  // namespace pls
