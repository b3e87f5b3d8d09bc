#pragma once
// Small services of the console's shell that need no window: the e-mail syntax check, status picture
// paths and the per-user data folder. Stateless; any thread.
#include <string>

namespace pls {

// True when the text has a first "@" that is not its first character, does not begin with "." nor has
// one right before that "@", and has, after it, a "." not directly behind the "@" and followed by at least
// one character. Nothing else is checked.
bool IsValidEmail(const std::wstring& text);

// "skin:" + `pattern` filled with the kind as one lower-case hexadecimal digit (empty outside 0-15) and
// the three numbers.
std::wstring StatusImagePath(const std::wstring& pattern, int kind, int a, int b, int c);

// The per-user data folder (ending with a separator); empty when it cannot be made.
std::wstring UserDataFolder();

}  // namespace pls
