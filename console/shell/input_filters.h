#pragma once
// Input filters of the console's edits and the system check two controls make. A filter gets an edit's
// whole text after every change, removes the characters that field does not allow, in place (the text
// never grows), and returns true when nothing was removed, so the edit knows to put the cleaned text
// back. Stateless functions; any thread.

namespace pls {

// ASCII letters and digits and "_" (nicknames, logins, room names).
bool FilterNickChars(wchar_t* text);
// Characters 32 to 126 (passwords).
bool FilterPrintableAscii(wchar_t* text);
// ASCII letters and digits, "-", ".", ":" and "_" (host names with a port).
bool FilterHostChars(wchar_t* text);
// E-mail addresses: ASCII letters and digits, "_", "-" and "." on both sides of the first "@"; after it a
// run of dots keeps only its first dot and any further "@" goes.
bool FilterEmailChars(wchar_t* text);

// True on the XP generation (5.1) and every later system, as the GUI layer reports its version.
bool IsWinXPOrLater();

}  // namespace pls
