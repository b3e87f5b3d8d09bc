#pragma once
// Drives a console shell's bus as the views do: a request to the core module or a query to the modules,
// whose answer is the bag as the modules left it. Used on the GUI thread.
#include "console/shell/engine.h"
#include "console/shell/param_bag.h"

namespace pls::testing {

// `bag` goes out with `code` as its code (bus_core_request); the answer is the bag after every module saw it.
CParamBag send_request(IEngine& engine, int code, CParamBag bag);
// The same as a query (bus_query).
CParamBag send_query(IEngine& engine, int code, CParamBag bag);

}  // namespace pls::testing
