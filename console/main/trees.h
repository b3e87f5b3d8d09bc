#pragma once
// The main window's room tree and user tree, as plain tree views until their rows and operations come.
// Owned by their container; GUI thread only.
#include "console/toolkit/views/tree_view.h"

namespace pls {

class CTreeRoomsTS : public CTreeViewTS {
 public:
  CTreeRoomsTS(IContainerTS* parent, const CParamBag& description) : CTreeViewTS(parent, description) {}
};

class CTreeUsersTS : public CTreeViewTS {
 public:
  CTreeUsersTS(IContainerTS* parent, const CParamBag& description) : CTreeViewTS(parent, description) {}
};

}  // namespace pls
