// The colour dialog: red, green and blue fields (0 to 255) with a swatch of the colour they make, OK and
// Cancel. The caller's hook sees the dialog's messages first. Tests replace the dialog with a script.
#include <algorithm>
#include <string>

#include "console/gui/dialogs/win_dialogs.h"

namespace {

// The hook test addresses the fields by the numbers 701 to 703, so renumbering them here means
// changing it too.
constexpr WORD red_id = 701, green_id = 702, blue_id = 703, swatch_id = 704;

// A function-local static is built on first use, so it does not depend on the order in which files
// are initialised. While it is empty, the real dialog runs.
pls::gui::colour_dialog_script& script() {
  static pls::gui::colour_dialog_script s;
  return s;
}

// Positions are in dialog units, with the rows 16 apart. Each label stands just before its field,
// so the label's mnemonic moves the focus to that field.
const pls::gui::dialog_template& colour_template() {
  using pls::gui::dialog_item;
  auto field = [](WORD id, short y) {
    return dialog_item{L"EDIT", L"", id, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_NUMBER, 0, 40, y, 30, 12};
  };
  static const pls::gui::dialog_template t{
      WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
      0,
      0,
      0,
      150,
      90,
      L"Color",
      L"Tahoma",
      8,
      {dialog_item{L"STATIC", L"&Red:", 0xFFFF, WS_VISIBLE, 0, 6, 8, 30, 10}, field(red_id, 6),
       dialog_item{L"STATIC", L"&Green:", 0xFFFF, WS_VISIBLE, 0, 6, 24, 30, 10}, field(green_id, 22),
       dialog_item{L"STATIC", L"&Blue:", 0xFFFF, WS_VISIBLE, 0, 6, 40, 30, 10}, field(blue_id, 38),
       dialog_item{L"STATIC", L"", swatch_id, WS_VISIBLE | WS_BORDER, 0, 84, 6, 58, 44},
       dialog_item{L"BUTTON", L"OK", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 36, 70, 50, 14},
       dialog_item{L"BUTTON", L"Cancel", IDCANCEL, WS_VISIBLE | WS_TABSTOP, 0, 92, 70, 50, 14}}};
  return t;
}

// Clamps before narrowing: 300 gives 255, where a plain cast to BYTE would give 44. An empty or
// unreadable field counts as 0.
BYTE field_value(HWND dialog, int id) {
  BOOL ok = FALSE;
  UINT v = GetDlgItemInt(dialog, id, &ok, FALSE);
  return static_cast<BYTE>(ok ? std::min<UINT>(v, 255) : 0);
}

COLORREF chosen(HWND dialog) {
  return RGB(field_value(dialog, red_id), field_value(dialog, green_id), field_value(dialog, blue_id));
}

// Lives on ChooseColorW's stack, which outlasts the modal dialog that points to it.
struct dialog_data {
  CHOOSECOLORW* cc;
  HBRUSH swatch = nullptr;
};

INT_PTR CALLBACK colour_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_INITDIALOG) SetWindowLongPtrW(h, DWLP_USER, lParam);
  auto* data = reinterpret_cast<dialog_data*>(GetWindowLongPtrW(h, DWLP_USER));
  // Some messages arrive before WM_INITDIALOG has stored the pointer; they get the default
  // handling.
  if (!data) return FALSE;
  CHOOSECOLORW* cc = data->cc;
  // A nonzero answer from the hook ends the handling here. WM_INITDIALOG is held back so that the
  // hook runs after the fields are filled and receives the CHOOSECOLORW, not the internal
  // dialog_data, as its lParam.
  if ((cc->Flags & CC_ENABLEHOOK) && cc->lpfnHook && msg != WM_INITDIALOG && cc->lpfnHook(h, msg, wParam, lParam))
    return TRUE;
  switch (msg) {
    case WM_INITDIALOG: {
      COLORREF c = (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0;
      SetDlgItemInt(h, red_id, GetRValue(c), FALSE);
      SetDlgItemInt(h, green_id, GetGValue(c), FALSE);
      SetDlgItemInt(h, blue_id, GetBValue(c), FALSE);
      for (int id : {red_id, green_id, blue_id}) SendDlgItemMessageW(h, id, EM_LIMITTEXT, 3, 0);
      if ((cc->Flags & CC_ENABLEHOOK) && cc->lpfnHook) cc->lpfnHook(h, msg, wParam, reinterpret_cast<LPARAM>(cc));
      return TRUE;
    }
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) != GetDlgItem(h, swatch_id)) return FALSE;
      // The returned brush is still needed after this call, so it stays in data until the next
      // request replaces it. ChooseColorW frees the last one.
      if (data->swatch) DeleteObject(data->swatch);
      data->swatch = CreateSolidBrush(chosen(h));
      return reinterpret_cast<INT_PTR>(data->swatch);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          cc->rgbResult = chosen(h);
          EndDialog(h, TRUE);
          return TRUE;
        case IDCANCEL:
        case IDABORT: EndDialog(h, FALSE); return TRUE;
      }
      // Repainting the swatch triggers a new WM_CTLCOLORSTATIC, which picks up the edited colour.
      if (HIWORD(wParam) == EN_CHANGE) InvalidateRect(GetDlgItem(h, swatch_id), nullptr, TRUE);
      return FALSE;
  }
  return FALSE;
}

}  // namespace

namespace pls::gui {
void set_colour_dialog_script(colour_dialog_script s) { script() = std::move(s); }
}  // namespace pls::gui

BOOL ChooseColorW(CHOOSECOLORW* cc) {
  if (!cc) return FALSE;
  // The script sees the caller's structure unchanged. An empty answer acts as Cancel and leaves
  // rgbResult alone.
  if (script()) {
    std::optional<COLORREF> c = script()(*cc);
    if (!c) return FALSE;
    cc->rgbResult = *c;
    return TRUE;
  }
  dialog_data data{cc};
  INT_PTR r =
      DialogBoxIndirectParamW(nullptr, &colour_template(), cc->hwndOwner, colour_proc, reinterpret_cast<LPARAM>(&data));
  if (data.swatch) DeleteObject(data.swatch);
  // Compared with TRUE because a dialog that could not be created returns -1, which is nonzero
  // too.
  return r == TRUE;
}
