#pragma once
// Rates how strong a password is that the user types for a room, in five steps: 0 (weakest) to 4.
// Pure function, safe on any thread.
#include <string>

namespace pls {

// A point score from the password's length and character classes, less runs, repeated characters and
// alphabet or digit sequences; 0 whenever the password holds the user name (ignoring ASCII case).
int RatePasswordStrength(const std::wstring& password, const std::wstring& user_name);

// The point score behind the rating (0 for a password that holds the user name or is empty).
int password_strength_score(const std::wstring& password, const std::wstring& user_name);

}  // namespace pls
