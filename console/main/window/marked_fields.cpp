// Red text for the controls the server rejected in the last apply of a settings page; a marked container
// passes the colour to its children that have windows.
#include "console/gui/draw/win_draw.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/bus_codes.h"
#include "console/shell/dialog_request.h"
#include "console/shell/engine.h"

namespace pls {

namespace {

// The descendant of `container` that owns `window` itself (windowless elements report their host's window,
// so the window registry may name one of those instead).
IObjectTS* FindWindowed(IContainerTS* container, HWND window) {
  for (int i = 0, n = container->GetChildCount(); i < n; ++i) {
    IObjectTS* child = container->GetChildAt(i);
    if (!child) continue;
    if (child->HasWindow() && child->GetHwnd() == window) return child;
    if (child->IsContainer())
      if (auto* nested = dynamic_cast<IContainerTS*>(child))
        if (IObjectTS* found = FindWindowed(nested, window)) return found;
  }
  return nullptr;
}

}  // namespace

void CMainDlg::ShowMarkedFieldsError(const std::wstring& text_id) {
  ShowMarkedFieldsError(std::vector<std::wstring>{text_id});
}

void CMainDlg::ShowMarkedFieldsError(const std::vector<std::wstring>& text_ids) {
  if (!engine_) return;
  std::wstring text;
  for (const std::wstring& id : text_ids) text += (text.empty() ? L"" : L"\n") + Text(id);
  CParamBag request =
      DialogRequest(dialog_codes::type_error, dialog_codes::automatic_id, m_hWnd, text, L"", CParamBag(), 0, L"");
  // The box is about the fields it marks: it leaves them in sight.
  RECT clear{};
  bool any = false;
  for (HWND marked : marked_controls_) {
    RECT r{};
    if (!marked || !::IsWindow(marked) || !::IsWindowVisible(marked) || !::GetWindowRect(marked, &r)) continue;
    if (any)
      ::UnionRect(&clear, &clear, &r);
    else
      clear = r;
    any = true;
  }
  if (any)
    request.Set(CParamValue(dialog_codes::key_keep_clear,
                            rect32{static_cast<int32_t>(clear.left), static_cast<int32_t>(clear.top),
                                   static_cast<int32_t>(clear.right), static_cast<int32_t>(clear.bottom)}));
  engine_->SendMessage(bus_module_message, MM_SHOW_SIMPLE_DIALOG, &request);
}

LRESULT CMainDlg::OnCtlColor(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  HWND window = reinterpret_cast<HWND>(lParam);
  for (HWND marked : marked_controls_) {
    bool match = window && marked == window;
    if (!match && window && marked) {
      IObjectTS* object = FindWindowed(this, marked);
      auto* container = object && object->IsContainer() ? dynamic_cast<IContainerTS*>(object) : nullptr;
      match = container && FindWindowed(container, window) != nullptr;
    }
    if (!match) continue;
    HDC dc = reinterpret_cast<HDC>(wParam);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(255, 0, 0));
    return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
  }
  // The default colours: the base's own handling goes on.
  handled = FALSE;
  return 0;
}

}  // namespace pls
