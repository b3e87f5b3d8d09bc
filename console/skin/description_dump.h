#pragma once
// A window description as indented text, one value a line, each under its key number and the name the
// description format gives it: for reading a skin's result by eye and for golden files. Values without
// bytes are left out, as every reader of a description sees them. Free function; any thread.
#include <string>

#include "console/shell/param_bag.h"

namespace pls {

std::string DumpDescription(const CParamBag& description);

}  // namespace pls
