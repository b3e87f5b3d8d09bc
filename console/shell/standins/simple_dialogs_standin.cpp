// The simple dialogs module's stand-in: a dialog request (1029/1125) is answered at once with a message
// box; the answer goes back on the bus as 1029/1126 with the dialog id, the choice and the requester's
// bag. Type 4 asks three ways (yes 1, no 2, cancel 0), every other type two (OK 1, cancel 0).
#include "console/gui/base/handle_ids.h"
#include "console/gui/window/win_window.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/standins/standin_modules.h"

namespace pls {

namespace {

class simple_dialogs_standin : public IGUIModule {
 public:
  explicit simple_dialogs_standin(IPLSEngine* engine) : engine_(engine) {}

  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message != bus_module_message || code != MM_SHOW_SIMPLE_DIALOG || !bag) return 0;
    int type = bag->Get(1).GetInt();
    int dialog = bag->Get(2).GetInt();
    HWND owner = gui::handle_from_id<HWND>(bag->Get(3).GetUInt());
    std::wstring text = bag->Get(5).GetWString();
    int answer = 0;
    if (type == 4) {
      int r = MessageBoxW(owner, text.c_str(), L"", MB_YESNOCANCEL | MB_ICONQUESTION);
      answer = r == IDYES ? 1 : r == IDNO ? 2 : 0;
    } else {
      int r = MessageBoxW(owner, text.c_str(), L"", MB_OKCANCEL);
      answer = r == IDOK ? 1 : 0;
    }
    CParamBag reply(MM_SIMPLE_DIALOG_CLOSED);
    reply.Set(CParamValue(2, static_cast<int32_t>(dialog)));
    reply.Set(CParamValue(255, static_cast<int32_t>(answer)));
    CParamValue requester = bag->Get(254);
    if (requester.GetLength()) reply.Set(requester);
    engine_->SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &reply);
    return 0;
  }

 private:
  IPLSEngine* engine_;
};

}  // namespace

std::unique_ptr<IGUIModule> CreateSimpleDialogsModuleStandin(IPLSEngine* engine) {
  return std::make_unique<simple_dialogs_standin>(engine);
}

}  // namespace pls
