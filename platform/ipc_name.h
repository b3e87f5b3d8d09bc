#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <vector>

namespace pls {

// Names of the objects that processes on this machine share (shared memory, named mutexes, markers).
// "Global\X" is the machine-wide object X and becomes "/pls.global.X" in /dev/shm; a plain "X" belongs to
// the current user and becomes "/pls.u<uid>.X" in the user's private folder (ipc_user_folder), so two
// users' programs never meet, a service's objects are never taken for a user's, and no other account can
// make a user's object first. PLS_IPC_NAMESPACE, when set, adds its text as a tag, so that test processes
// running side by side never share an object.
std::string ipc_object_name(const std::string& name);

// The longest object name (without "Global\\") a program of this system gives ipc_object_name.
inline constexpr size_t max_ipc_base_name = 32;
// The longest PLS_IPC_NAMESPACE: an object's file name holds "pls.", the tag, ".", "u<uid>." (at most 12
// characters; "global." is shorter) and the object's name, and a file name has at most 255 bytes.
inline constexpr size_t max_ipc_namespace_length = 255 - 4 - 1 - 12 - max_ipc_base_name;
// Why PLS_IPC_NAMESPACE cannot name this process's objects (it is too long), for a refusal at start; empty
// when it can, or is not set. Longer, no object could be made, and the programs would meet nobody.
std::string ipc_namespace_refusal();

// The object's file: its folder followed by ipc_object_name. Empty when the user's folder cannot be had
// (ipc_object_place says why).
std::string ipc_object_path(const std::string& name);
// The same, with why not when there is no path.
bool ipc_object_place(const std::string& name, std::string& path, std::string& why);

// The folder of this account's objects: "/dev/shm/pls-<uid>/", or "~/.pls-ipc/" when another account holds
// that name. A fixed place (not one of a login session) so that a server started outside a session and a
// console inside one still find each other. An account kept off both (no home folder, and the name in
// /dev/shm taken) uses "$XDG_RUNTIME_DIR/pls-ipc/" when that folder is set and private, else "ipc/" in its
// data folder (folders.h, which PLS_LOCAL_APPDATA moves). Made (mode 0700) when missing; a folder is used
// only when it is a plain folder of this account that nobody else may enter. Empty, with why, when none can
// be had.
std::string ipc_user_folder(std::string& why);
// The first of `candidates` (each ending in "/") that is, or can be made, such a folder.
std::string first_private_folder(const std::vector<std::string>& candidates, std::string& why);
// Whether `folder` is a folder of this account that no other account may enter or write to.
bool is_private_folder(const std::string& folder);

// Why an object whose opening was refused (EACCES, EPERM) is not ours, naming its owner; "" when the file
// gives no such reason.
std::string ipc_object_denied(const std::string& path);

// Removes the object of that name; true when none is left (also when there was none).
bool ipc_object_remove(const std::string& name);

// Another local account that makes an object under one of our names first (or opens one up to others)
// would sit in the middle of whatever the object carries. An object is trusted only when it is a plain
// object of this process's account (for a "Global\" name also of root, the account a machine-wide service
// runs as) that grants nothing to its group or to others. Each returns why not (for the log), or "".
std::string ipc_object_distrust(const struct stat& st, const std::string& name);
// The same for an object just opened.
std::string ipc_object_distrust(int fd, const std::string& name);

// Removes what an earlier run left under the name, once it passes the check above: true when nothing is
// left. False, with why in `why`, for an object that fails the check (it is left alone) or that cannot
// be removed.
bool ipc_object_remove_stale(const std::string& name, std::string& why);

}  // namespace pls
