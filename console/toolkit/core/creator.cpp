/*
 * Stores one process-wide child creator, null until set, and finds an element's image engine
 * through its parent's root context.
 */
#include "console/shell/engine.h"
#include "console/toolkit/core/interfaces.h"

namespace pls {
namespace {
ChildCreator default_creator = nullptr;
}

void SetDefaultChildCreator(ChildCreator creator) { default_creator = creator; }
ChildCreator GetDefaultChildCreator() { return default_creator; }

// A parentless element gets null, even a dialog holding its own root.
IImageEngine* ImageEngineOf(IObjectTS* element) {
  IContainerTS* parent = element ? element->GetParent() : nullptr;
  IPLSEngine* root = parent ? parent->GetRootContext() : nullptr;
  return root ? root->GetImageEngine() : nullptr;
}

}  // namespace pls
