#pragma once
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

}  // namespace pls
