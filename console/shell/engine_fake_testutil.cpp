/*
 * Records each message with a copy of its bag, so later changes by the caller do not alter the
 * record.
 */
#include "console/shell/engine_fake_testutil.h"

namespace pls::testing {

int fake_engine::SendMessage(int message, int code, CParamBag* bag) {
  sent_.push_back(sent{message, code, bag ? *bag : CParamBag()});
  return 0;
}

}  // namespace pls::testing
