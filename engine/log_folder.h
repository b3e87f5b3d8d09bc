#pragma once
#include <string>

namespace pls {

// What is said of the folder log files go to, which name users and their addresses, each reason naming the
// folder and what makes it the server account's alone: `refusal` when nothing may be written there (a
// symbolic link in its place, which is not followed; something that is no folder; another account's
// folder; one every account may write, where another account could put his own file or a link in place of
// a log file); `warning` when its group may write it, or every account may add files to it (sticky). Both
// empty for a folder of this account alone, and for one that does not exist yet (the logger makes it so)
// unless the folder above, where it would be made, is one every account may write.
// Stateless; any thread.
struct log_folder_verdict {
  std::string refusal;
  std::string warning;
};
log_folder_verdict check_log_folder(const std::string& folder);

// The pieces a folder's verdict is made of, shared with the profile folder's: `text` as one word of a shell
// command line (the fix it names is pasted as it is), and a mode in octal as chmod takes it ("0777").
std::string shell_word(const std::string& text);
std::string mode_text(unsigned mode);
// The command that takes others' (and, when it is set, the group's) write away from `folder`.
std::string chmod_fix(unsigned mode, const std::string& folder);
// A folder verdict's one sentence: who may write the folder and its mode, what they could put there and where,
// and the fix ("<writers> (mode <mode>): <who> could put <what> there <where>. <make_it> the server account's
// alone: <fix>").
std::string folder_verdict(const std::string& writers, const std::string& mode, const char* who, const char* what,
                           const char* where, const char* make_it, const std::string& fix);

}  // namespace pls
