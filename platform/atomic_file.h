#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace pls {

// Whole-file reads and crash-safe whole-file writes for the small state files of the platform layers.
// Stateless; safe from any thread (callers serialise writers of one file themselves).

// Writes `data` to a temporary file beside `path`, flushes it and renames it over `path`, so a reader sees
// either the old or the new contents, never a mix. The file gets exactly `mode`, whatever the umask (by default
// only this account may read or change it). False on any failure (the old file is then unchanged and the
// temporary file removed).
bool write_file_atomic(const std::string& path, const std::string& data, unsigned mode = 0600);

// The whole contents of `path`; nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::string& path);

// The whole contents of `path` when it is a regular file of at most `max_bytes`, not reached through a
// symbolic link; nothing otherwise (a FIFO, a device, a link, a larger file), without waiting on it. For
// files that another program may have put in place of the one expected.
std::optional<std::string> read_regular_file(const std::string& path, size_t max_bytes);

// Creates `path` and every missing parent with exactly `mode`, whatever the umask (by default only this
// account may enter them); a folder that exists keeps its mode. True when it exists as a folder afterwards
// (false when a file of that name is in the way).
bool make_folders(const std::string& path, unsigned mode = 0700);

// Creates the file `path` empty with mode 0600, whatever the umask, unless something of that name exists
// already (which is left as it is). For files that a library creates itself with a wider mode. True when
// a file of that name exists afterwards.
bool create_private_file(const std::string& path);

// The permission bits and owner of a file that accounts other than this process's user may change:
// writable by its group or by others, or owned by an account other than this user and root. Nothing
// for a file only this user (or root) can change, or one that cannot be read.
struct foreign_access {
  unsigned mode = 0;
  unsigned owner = 0;
};
std::optional<foreign_access> changeable_by_others(const std::string& path);

// Which accounts besides a folder's owner may put entries into it, by its mode bits: `everyone` when others
// may write it and it is not sticky (any account may then replace the owner's files, or put a link in
// place of one); `others_add` when others may write a sticky one (they may only add names not yet taken);
// `group` when its group may write it; `owner_only` otherwise. Nothing when it cannot be looked at.
// The path itself is followed: what counts is the folder it leads to.
enum class folder_writers { owner_only, group, others_add, everyone };
struct folder_access {
  folder_writers writers = folder_writers::owner_only;
  unsigned mode = 0;
};
std::optional<folder_access> folder_writable_by(const std::string& folder);

// What a file held when this program last read or wrote it: enough to tell, before the program replaces
// it, that someone else changed it since (a person's hand edit, which the replacement would lose).
struct file_stamp {
  bool exists = false;
  uint64_t content_hash = 0;  // of the text read or written
};

// The stamp of `path` right after `content` was read from it or written to it; a missing file stamps as
// absent.
file_stamp stamp_file(const std::string& path, const std::string& content);

// What `path` holds now when that is other contents than when `stamp` was taken, or when it exists where
// it did not; nothing when its contents are the same (a file only touched, or saved again with the same
// text), and for a file that is gone or cannot be read (nothing to keep). The contents decide every time:
// a same-size edit within one tick of the file system's clock, or with its time put back, leaves size and
// time as they were.
std::optional<std::string> edited_text_since(const std::string& path, const file_stamp& stamp);
bool file_changed_since(const std::string& path, const file_stamp& stamp);

// Creates `copy` with `text`, private to this account (mode 0600 whatever the umask and whatever the mode
// of the file it keeps: a hand-edited copy of a settings file holds its secrets). Never replaces
// something already named `copy` and never follows a link there: false then, and on any failure (nothing
// is left behind then).
bool keep_text_as(const std::string& copy, const std::string& text);

// True when `path` names an existing file or folder.
bool path_exists(const std::string& path);
bool is_folder(const std::string& path);

}  // namespace pls
