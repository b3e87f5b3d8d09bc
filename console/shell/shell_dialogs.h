#pragma once
// The five dialog services of IPLSEngine as the console's shell offers them, written once over any base
// that has the bus: each puts DialogRequest's bag on the bus for the simple dialogs module (module message
// MM_SHOW_SIMPLE_DIALOG) and gives 0; ShowDialogWithItem attaches the record in keys 1 to 3. The shell
// (CGUIBase) and the main window's test shell both derive from it, so the tests drive the shell's own
// forwarding. The base's thread rules hold.
#include <string>

#include "console/shell/bus_codes.h"
#include "console/shell/dialog_request.h"
#include "console/shell/engine.h"
#include "console/shell/param_bag.h"

namespace pls {

template <class Base>
class shell_dialogs : public Base {
 public:
  using Base::Base;

  int ShowDialog(int type, int dialog_id, HWND owner, const std::wstring& text) override {
    return ShowDialogEx(type, dialog_id, owner, text, L"", CParamBag(), 0, L"");
  }
  int ShowDialogWithItem(int type, int dialog_id, HWND owner, const std::wstring& text,
                         const DialogItemRecord& item) override {
    CParamBag bag;
    bag.Set(CParamValue(1, item.number));
    bag.Set(CParamValue(2, item.flag));
    bag.Set(CParamValue(3, item.text));
    return ShowDialogEx(type, dialog_id, owner, text, L"", bag, 0, L"");
  }
  int ShowDialogWithBag(int type, int dialog_id, HWND owner, const std::wstring& text, const CParamBag& bag) override {
    return ShowDialogEx(type, dialog_id, owner, text, L"", bag, 0, L"");
  }
  int ShowDialogWithText(int type, int dialog_id, HWND owner, const std::wstring& text, int number,
                         const std::wstring& extra) override {
    return ShowDialogEx(type, dialog_id, owner, text, L"", CParamBag(), number, extra);
  }
  int ShowDialogEx(int type, int dialog_id, HWND owner, const std::wstring& text, const std::wstring& second_text,
                   const CParamBag& bag, int number, const std::wstring& extra) override {
    CParamBag request = DialogRequest(type, dialog_id, owner, text, second_text, bag, number, extra);
    this->SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &request);
    return 0;
  }
};

}  // namespace pls
