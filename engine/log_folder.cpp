#include "engine/log_folder.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/atomic_file.h"

namespace pls {

namespace {

// `text` as one word of a shell command line.
std::string shell_word(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string mode_text(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode);
  return text;
}

}  // namespace

log_folder_verdict check_log_folder(const std::string& folder) {
  log_folder_verdict out;
  const folder_check check = check_own_folder(folder);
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
      out.refusal = "every account may write " + name + " (mode " + mode +
                    "): another account could put his own file or a link there in place of a log file. Make it "
                    "the server account's alone: chmod " +
                    ((check.mode & S_IWGRP) ? "go-w " : "o-w ") + shell_word(folder);
      break;
    case folder_fault::others_add:
      out.warning = "every account may add files to " + name + " (mode " + mode +
                    "): another account could put a file there under the name of a log file yet to be made. "
                    "Make it the server account's alone: chmod " +
                    ((check.mode & S_IWGRP) ? "go-w " : "o-w ") + shell_word(folder);
      break;
    case folder_fault::group:
      out.warning = "the group of " + name + " may write it (mode " + mode +
                    "): its members could put a file there in place of a log file. Unless they are meant to, "
                    "make it the server account's alone: chmod g-w " +
                    shell_word(folder);
      break;
  }
  return out;
}

}  // namespace pls
