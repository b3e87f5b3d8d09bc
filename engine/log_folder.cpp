/*
 * Judges a log folder before any file is opened in it and words the outcome for the administrator.
 * check_log_folder takes the fault found by check_own_folder and turns it into a refusal, a
 * warning or two empty texts; a missing folder is judged by its nearest existing parent instead.
 * The small text helpers build the sentence and a chmod command to paste. In the logger, a refusal
 * clears the directory and the file mask.
 */
#include "engine/log_folder.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "platform/atomic_file.h"

namespace pls {

namespace {

// The nearest folder above `folder` that exists ("" when none does).
std::string nearest_existing_parent(std::string folder) {
  // Each round drops the last path component: for "/srv/a/b/" with "/srv/a" missing, it tries
  // "/srv/a", then "/srv". Trailing slashes go first, or the first cut would only give "/srv/a/b",
  // the folder itself.
  while (!folder.empty()) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const size_t slash = folder.find_last_of('/');
    // A bare relative name would be made in the working directory.
    if (slash == std::string::npos) return is_folder(".") ? std::string(".") : std::string();
    folder = slash == 0 ? std::string("/") : folder.substr(0, slash);
    if (is_folder(folder)) return folder;
    // The parent of "/" is "/" again, so without this exit the loop would never end.
    if (folder == "/") return std::string();
  }
  // Reached only for an empty argument.
  return std::string();
}

}  // namespace

std::string shell_word(const std::string& text) {
  std::string out = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the word, adds \' and
  // reopens it: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string mode_text(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

std::string chmod_fix(unsigned mode, const std::string& folder) {
  // Mode 0777 gives "go-w", 0757 gives "o-w".
  return std::string("chmod ") + ((mode & S_IWGRP) ? "go-w " : "o-w ") + shell_word(folder);
}

log_folder_verdict check_log_folder(const std::string& folder) {
  log_folder_verdict out;
  const folder_check check = check_own_folder(folder);
  if (check.fault == folder_fault::missing) {
    // The logger makes it, the server account's alone; but where every account may rename or remove what
    // is in the folder above, another account could put his own folder in its place afterwards.
    const std::string parent = nearest_existing_parent(folder);
    const std::optional<folder_access> above = parent.empty() ? std::nullopt : folder_writable_by(parent);
    // With no parent found, or no access known for it, both texts stay empty.
    if (above && above->writers == folder_writers::everyone)
      out.refusal =
          "the log folder " + folder + " would be made in " + parent + ", which every account may write (mode " +
          mode_text(above->mode) + "): another account could put his own folder there in its place. Make " + parent +
          " the server account's alone (chmod o-w " + shell_word(parent) + "), or name a log folder elsewhere";
    return out;
  }
  const std::string mode = mode_text(check.mode);
  const std::string name = "the log folder " + folder;
  switch (check.fault) {
    case folder_fault::none:
    case folder_fault::missing: break;
    case folder_fault::link:
      out.refusal = name + " is a symbolic link, which the server does not follow: name the folder it leads to";
      break;
    case folder_fault::not_folder: out.refusal = name + " is not a folder"; break;
    case folder_fault::foreign_owner:
      out.refusal = name + " belongs to another account (uid " + std::to_string(check.owner) +
                    "), which may let anyone in at any time: use a folder of the server's account";
      break;
    case folder_fault::everyone:
      out.refusal = folder_verdict("every account may write " + name, mode, "another account", "his own file or a link",
                                   "in place of a log file", "Make it", chmod_fix(check.mode, folder));
      break;
    case folder_fault::others_add:
      out.warning =
          folder_verdict("every account may add files to " + name, mode, "another account", "a file",
                         "under the name of a log file yet to be made", "Make it", chmod_fix(check.mode, folder));
      break;
    case folder_fault::group:
      // Not chmod_fix: with the group bit set it would give "go-w", and here only the group's
      // write is at issue.
      out.warning = folder_verdict("the group of " + name + " may write it", mode, "its members", "a file",
                                   "in place of a log file", "Unless they are meant to, make it",
                                   "chmod g-w " + shell_word(folder));
      break;
  }
  return out;
}

std::string folder_verdict(const std::string& writers, const std::string& mode, const char* who, const char* what,
                           const char* where, const char* make_it, const std::string& fix) {
  return writers + " (mode " + mode + "): " + who + " could put " + what + " there " + where + ". " + make_it +
         " the server account's alone: " + fix;
}

}  // namespace pls
