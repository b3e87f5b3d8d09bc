#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  unsigned owner = 0;  // an owner other than this user and root may change its mode at any time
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

// Opens `path` for appending, creating it with `mode` (whatever the umask may add) when it is missing, but
// only as a regular file of this process's user that no other account may write: a file another account
// put in its place (or made writable), a symbolic link, a FIFO or a device is not written, and the opening
// never waits. Read bits an existing file of ours has are left as its owner set them.
enum class append_refusal { none, link, not_regular, foreign_owner, writable_by_others, no_descriptor, failed };
struct append_file {
  int fd = -1;  // the caller closes it
  append_refusal refusal = append_refusal::none;
  unsigned mode = 0;   // of the file refused for its owner or mode
  unsigned owner = 0;  // likewise
  int error = 0;       // errno of `failed`
};
append_file open_private_append(const std::string& path, unsigned mode = 0600);

// The temporary name write_file_atomic gives the new contents of `path` until they are renamed over it
// is `path` + temp_marker + six letters or digits.
inline constexpr const char* temp_marker = ".tmp";

// Temporary files that a write of `write_file_atomic` left in `folder` when its process was killed during
// it: for each of `names` (files written there), the entries named exactly as its temporary files are.
// Those that are regular files of this account last changed at least `min_age_s` seconds before `now_s`
// are removed (no write takes that long); those that belong to another account or are no regular file
// are named in `left` and left alone, as is every other entry. Recent ones may be a write under way.
struct temp_sweep {
  std::vector<std::string> removed;  // paths
  std::vector<std::string> left;
};
temp_sweep sweep_abandoned_temp_files(const std::string& folder, const std::vector<std::string>& names, int64_t now_s,
                                      int64_t min_age_s);

// What may keep `folder` from being this account's own, in the order looked at: a symbolic link in its
// place (refused by name, whatever it points at: another account may have put it there), something that is
// no folder, an owner other than this user and root (he may change its mode at any time), and then who
// else may put entries into it (folder_writers). `missing` when nothing is there.
enum class folder_fault { none, missing, link, not_folder, foreign_owner, everyone, others_add, group };
struct folder_check {
  folder_fault fault = folder_fault::none;
  unsigned mode = 0;
  unsigned owner = 0;
};
folder_check check_own_folder(const std::string& folder);

// True when `path` itself is a symbolic link (whatever it points at, or nothing).
bool is_symbolic_link(const std::string& path);

// Why this thread's last write_file_atomic or keep_text_as failed, as the system says it ("No space left on
// device"); empty when it worked. For the caller's line about a file it could not write.
std::string last_write_error();

// True when `path` names an existing file or folder.
bool path_exists(const std::string& path);
bool is_folder(const std::string& path);

}  // namespace pls
