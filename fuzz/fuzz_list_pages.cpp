// The operator and ban list pages fill themselves from list bags that the core module builds from what a
// server sent: any sequence of such bags (counts above the keys present, repeated ids, periods outside
// -1..4, negative or far expiries, any address texts, missing or mistyped keys) given to the fills and
// to the pages' commands, whose requests the core answers with the same bags, must leave each list with
// as many view rows as working rows, its selection inside them, and every cell readable.
//
// Input: records of one operation byte, a two-byte little-endian length and that many bytes of a
// serialized bag.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialogs_shell_testutil.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/list_pages.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/main_module.h"
#include "console/shell/bus_codes.h"
#include "console/shell/param_bag.h"
#include "console/shell/request_codes.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/ip_address.h"
#include "fuzz/fuzz_main_window.h"
#include "fuzz/fuzz_thread_end.h"

namespace pls {
namespace {

using fuzzing::pump;

// The core module: the list requests are answered with the bag of the current record.
class fuzz_core : public IGUIModule {
 public:
  int HandleMessage(int message, int code, CParamBag* bag) override {
    if (message != bus_core_request || !bag) return 0;
    if (code == REQ_GET_OPLIST || code == REQ_GET_BANLIST) {
      for (const auto& [key, value] : answer.Values()) bag->Set(value);
    } else if (code == REQ_BANLIST_MOVE) {
      bag->Set(answer.Get(3));
    }
    return 0;
  }
  CParamBag answer;
};

HWND list_window(CMainDlg& dlg, const wchar_t* name) {
  IObjectTS* list = dlg.FindChild(name);
  return list ? list->GetHwnd() : nullptr;
}

// Each row and column the page has, read through the view as it draws them.
void read_cells(HWND list, int rows, int columns) {
  wchar_t buffer[300];
  for (int row = -1; row <= rows; ++row) {
    for (int column = 0; column <= columns; ++column) {
      LVITEMW item{};
      item.iSubItem = column;
      item.pszText = buffer;
      item.cchTextMax = 300;
      ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
  }
}

void check(HWND list, size_t working_rows, int columns) {
  if (!list) return;
  const int rows = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  if (rows != static_cast<int>(working_rows)) std::abort();
  const int selected = static_cast<int>(::SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
  if (selected < -1 || selected >= rows) std::abort();
  read_cells(list, rows, columns);
}

// Each input starts from the same pages: both lists empty, their entry controls cleared and the ban page's
// checks off (a selected row fills them; the fills below clear the rest). What stays from earlier inputs is
// only what no record reaches: the window's layout and the online room.
void reset_pages_fully(CMainDlg& dlg) {
  CParamBag empty;
  dlg.FillOperatorList(&empty, nullptr, 1);
  for (const wchar_t* name : {L"settings_ban_list_pro_include_period_chek", L"settings_ban_list_pro_ip_address_chek",
                              L"settings_ban_list_pro_ip_mask_chek"})
    list_pages::SetChecked(dlg, name, false);
  for (const wchar_t* name :
       {L"settings_ban_list_pro_ip_address_ipaddress", L"settings_ban_list_pro_ip_mask_ipaddress"})
    list_pages::SetAddressValue(dlg, name, 0);
  dlg.FillBanList(&empty, -1, 1);
}

// What a record can change in a control of the two pages.
struct control_state {
  IObjectTS* element = nullptr;
  bool enabled = false;
  std::wstring text;
  int selection = -1;
  bool checked = false;
  uint32_t address = 0;
  bool operator==(const control_state&) const = default;
};

void note_controls(IContainerTS* container, std::vector<control_state>& out, int depth) {
  if (!container || depth > 80) return;
  for (int i = 0; i < container->GetChildCount(); ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) continue;
    if (auto* nested = dynamic_cast<IContainerTS*>(child)) note_controls(nested, out, depth + 1);
    const std::wstring name = child->GetName();
    if (name.rfind(L"settings_operator_list_", 0) != 0 && name.rfind(L"settings_ban_list_pro_", 0) != 0) continue;
    control_state c;
    c.element = child;
    c.enabled = child->IsEnabled();
    if (auto* edit = dynamic_cast<CEditTS*>(child)) c.text = edit->GetText();
    if (auto* combo = dynamic_cast<CComboBoxTS*>(child); combo && combo->GetHwnd())
      c.selection = static_cast<int>(::SendMessageW(combo->GetHwnd(), CB_GETCURSEL, 0, 0));
    if (auto* button = dynamic_cast<CButtonTS*>(child)) c.checked = button->GetCheck();
    if (auto* ip = dynamic_cast<CIPAddressTS*>(child); ip && ip->GetHwnd()) {
      DWORD value = 0;
      ::SendMessageW(ip->GetHwnd(), IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&value));
      c.address = static_cast<uint32_t>(value);
    }
    out.push_back(std::move(c));
  }
}

std::vector<control_state> controls(CMainDlg& dlg) {
  std::vector<control_state> out;
  note_controls(dlg.GetSettingsBar(), out, 0);
  return out;
}

// The full reset lays the whole settings bar out twice, most of an input's time, though nothing a record
// reads depends on that drawing. So the lists are emptied without it and the controls that differ from the
// state the full reset left are set back one by one; where that does not give the same state, the full
// reset runs.
void reset_pages(CMainDlg& dlg, const std::vector<control_state>& start) {
  CParamBag empty;
  dlg.FillOperatorList(&empty, nullptr, 0);
  dlg.FillBanList(&empty, -1, 0);
  const std::vector<control_state> now = controls(dlg);
  if (now == start) return;
  if (now.size() == start.size()) {
    // Values first: their change notices enable and disable controls, which the second pass then sets.
    for (size_t i = 0; i < start.size(); ++i) {
      const control_state& want = start[i];
      if (now[i].element != want.element) break;
      IObjectTS* e = want.element;
      if (auto* edit = dynamic_cast<CEditTS*>(e); edit && now[i].text != want.text) edit->SetText(want.text.c_str());
      if (auto* combo = dynamic_cast<CComboBoxTS*>(e); combo && combo->GetHwnd() && now[i].selection != want.selection)
        ::SendMessageW(combo->GetHwnd(), CB_SETCURSEL, static_cast<WPARAM>(want.selection), 0);
      if (auto* button = dynamic_cast<CButtonTS*>(e); button && now[i].checked != want.checked)
        button->SetCheck(want.checked ? TRUE : FALSE);
      if (auto* ip = dynamic_cast<CIPAddressTS*>(e); ip && ip->GetHwnd() && now[i].address != want.address)
        ::SendMessageW(ip->GetHwnd(), IPM_SETADDRESS, 0, static_cast<LPARAM>(want.address));
    }
    for (const control_state& want : start)
      if (static_cast<bool>(want.element->IsEnabled()) != want.enabled)
        want.element->Enable(want.enabled ? TRUE : FALSE);
    if (controls(dlg) == start) return;
  }
  reset_pages_fully(dlg);
}

// The shell and the window live for the whole run: making the window from the skin for every input would
// leave little time for the inputs themselves.
struct window_setup {
  window_setup() {
    shell.modules = {&module, &core};
    fuzzing::start_main_window(shell);
    if (CMainDlg* dlg = module.window()) {
      fuzzing::select_online_room(*dlg);
      reset_pages_fully(*dlg);
      start = controls(*dlg);
    }
  }
  // The engine's quit, as the program ends: the window and every control in it are destroyed.
  ~window_setup() {
    shell.SendMessage(bus_quit, 0, nullptr);
    pump();
    shell.delete_closed();
  }
  fuzzing::small_window_shell<testing::dialogs_shell> shell{1};
  CMainModule module{&shell};
  fuzz_core core;
  // The pages' controls as the full reset leaves them.
  std::vector<control_state> start;
};

window_setup* the_setup = nullptr;

void select(CMainDlg& dlg, HWND list, const CParamBag& bag) {
  const int rows = list ? static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)) : 0;
  const int row = bag.Get(1).GetInt();
  dlg.SelectListItem(
      list, rows > 0 ? static_cast<int>(static_cast<unsigned>(row) % static_cast<unsigned>(rows + 1)) - 1 : row);
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// The window is made before the first input, so no input pays for it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  the_setup = new window_setup;
  fuzzing::when_thread_ends([] { delete the_setup; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  window_setup* setup = the_setup;
  CMainDlg* dlg = setup->module.window();
  // Without the window and both lists nothing would be tried: a broken harness, not a pass.
  if (!dlg) std::abort();
  HWND ops = list_window(*dlg, L"settings_operator_list_list");
  HWND bans = list_window(*dlg, L"settings_ban_list_pro_list");
  if (!ops || !bans) std::abort();
  reset_pages(*dlg, setup->start);

  size_t at = 0;
  while (at + 3 <= size) {
    const uint8_t operation = data[at];
    const size_t length = static_cast<size_t>(data[at + 1]) | static_cast<size_t>(data[at + 2]) << 8;
    at += 3;
    const size_t n = length < size - at ? length : size - at;
    CParamBag bag;
    bag.Parse(reinterpret_cast<const char*>(data + at), n);
    at += n;
    setup->core.answer = bag;
    const int refresh = operation & 0x10 ? 0 : 1;
    switch (operation % 10) {
      case 0: {
        const std::wstring nick = bag.Get(200).GetWString();
        dlg->FillOperatorList(&bag, bag.Get(200).GetKey() == -1 ? nullptr : nick.c_str(), refresh);
        break;
      }
      case 1: dlg->FillBanList(&bag, bag.Get(200).GetInt64(), refresh); break;
      case 2: select(*dlg, ops, bag); break;
      case 3: select(*dlg, bans, bag); break;
      case 4: dlg->AddOperator(); break;
      case 5: dlg->RemoveOperator(); break;
      case 6: dlg->AddOrUpdateProBan(bag.Get(200).GetInt64()); break;
      case 7: dlg->RemoveBans(); break;
      case 8: dlg->MoveProBan(operation & 0x20 ? 1 : -1); break;
      case 9: dlg->UpdateProBanButtons(bag.Get(1).GetInt(), bag.Get(2).GetInt(), operation & 0x20); break;
    }
    check(ops, dlg->operator_rows().size(), 2);
    check(bans, dlg->ban_rows().size(), 5);
  }
  // The posted button updates run; drawing is left out (under the sanitizers one frame of the whole window
  // costs about a second), the cells are read through the views instead.
  MSG m;
  while (PeekMessageW(&m, nullptr, 5428, 5428, PM_REMOVE)) DispatchMessageW(&m);
  check(ops, dlg->operator_rows().size(), 2);
  check(bans, dlg->ban_rows().size(), 5);
  // What the shell recorded and the last answer go with the input that made them: kept to the next input,
  // they would count as memory this input kept and have every input checked again for leaks.
  setup->shell.clear_messages();
  setup->shell.opened.clear();
  setup->core.answer = CParamBag();
  return 0;
}

}  // namespace pls
