#pragma once
// The console's core module: the one non-visual GUI module. It stands between the views and the control
// client: it answers the views' requests and queries from the client's sessions and snapshots, starts and
// shuts down the client, and turns the client's callbacks into notifications posted to the shell.
#include <cstdint>
#include <functional>
#include <memory>

#include "console/shell/engine.h"
#include "console/shell/gui_module.h"
#include "platform/registry.h"

namespace pls {

struct core_module_options {
  int32_t log_level = 0;  // the control client's, from the command line
  // The settings store that names the Central Server; empty: the user's registry file.
  std::function<std::unique_ptr<registry>()> settings;
};

// The program makes exactly one core module: its state is process-wide and outlives it.
std::unique_ptr<IGUIModule> CreateCoreModule(IPLSEngine* engine, core_module_options options);
std::unique_ptr<IGUIModule> CreateCoreModule(IPLSEngine* engine);

// The current full-control session id as the module's requests see it; -1 when none. GUI thread.
int32_t CoreModuleCurrentSession();

// Snapshots the module holds (slots and remote rooms' room lists), for checks at shut-down.
int CoreModuleSnapshotCount();

}  // namespace pls
