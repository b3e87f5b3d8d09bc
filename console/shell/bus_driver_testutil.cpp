/*
 * Each helper works on its own copy of the bag: SendMessage gets a pointer to that copy, so what
 * the modules write comes back as the result.
 */
#include "console/shell/bus_driver_testutil.h"

#include "console/shell/bus_codes.h"

namespace pls::testing {

namespace {

CParamBag send(IEngine& engine, int message, int code, CParamBag bag) {
  bag.SetCode(code);
  engine.SendMessage(message, code, &bag);
  return bag;
}

}  // namespace

CParamBag send_request(IEngine& engine, int code, CParamBag bag) {
  return send(engine, bus_core_request, code, std::move(bag));
}

CParamBag send_query(IEngine& engine, int code, CParamBag bag) { return send(engine, bus_query, code, std::move(bag)); }

}  // namespace pls::testing
