#pragma once
// What the dialog keyboard needs to know of a skinned button without depending on the controls: whether
// Enter on it is a click. GUI thread only.
#include "console/gui/base/win_types.h"

namespace pls {

class IButtonKindTS {
 public:
  // Check boxes and radio buttons take no Enter.
  virtual BOOL IsCheckOrRadio() = 0;

 protected:
  virtual ~IButtonKindTS() = default;
};

}  // namespace pls
