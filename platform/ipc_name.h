#pragma once
#include <sys/stat.h>

#include <string>

namespace pls {

// Names of the objects that processes on this machine share (shared memory, named mutexes, markers); they
// all live in /dev/shm. "Global\X" is the machine-wide object X and becomes "/pls.global.X"; a plain "X"
// belongs to the current user and becomes "/pls.u<uid>.X", so two users' programs never meet and a
// service's objects are never taken for a user's. PLS_IPC_NAMESPACE, when set, adds its text as a tag,
// so that test processes running side by side never share an object.
std::string ipc_object_name(const std::string& name);

// The object's path in the file system (for tests and diagnostics).
std::string ipc_object_path(const std::string& name);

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
