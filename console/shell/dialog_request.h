#pragma once
// The bag of a dialog request (module message 1125) as the shell puts it on the bus for the simple
// dialogs module: type, dialog id, owner, texts, number, and the caller's attached bag. One builder, so the
// shell and the shells of tests send the same form. Any thread; no state.
#include <string>

#include "console/gui/base/win_types.h"
#include "console/shell/param_bag.h"

namespace pls {

CParamBag DialogRequest(int type, int dialog_id, HWND owner, const std::wstring& text, const std::wstring& second_text,
                        const CParamBag& attached, int number, const std::wstring& extra);

}  // namespace pls
