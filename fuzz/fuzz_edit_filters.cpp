// What users type and paste reaches the edits' filters and the password merge: any UTF-16 text (NUL,
// lone surrogates, bullets among it) folded into a password's stored text must leave it either merged to
// exactly the window's length or exactly as it was; typed into live edits and an editable combo with
// filters installed (the console's own nickname, e-mail, printable and host filters among them) it must
// leave only what the filters accept, and a password edit must always show one bullet per stored character.
//
// Input: byte 0 and byte 1 choose the caret and where the text splits; the rest is UTF-16LE text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/gui/window/win_window.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/input_filters.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/masked_text.h"
#include "console/toolkit/core/base_dialog.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "fuzz/fuzz_thread_end.h"

namespace pls {
namespace {

bool keep_digits(wchar_t* text) {
  wchar_t* out = text;
  for (wchar_t* in = text; *in; ++in)
    if (*in >= L'0' && *in <= L'9') *out++ = *in;
  const bool kept_all = *out == L'\0';
  *out = L'\0';
  return kept_all;
}

// Refuses bullets and anything outside the basic multilingual plane's plain characters.
bool keep_plain(wchar_t* text) {
  wchar_t* out = text;
  for (wchar_t* in = text; *in; ++in)
    if (*in >= 0x20 && *in != password_bullet && (*in < 0xD800 || *in > 0xDFFF)) *out++ = *in;
  const bool kept_all = *out == L'\0';
  *out = L'\0';
  return kept_all;
}

void check_merge(const std::wstring& stored_text, const std::wstring& window, size_t caret) {
  CMaskedTextTS stored;
  stored.Assign(stored_text.data(), stored_text.size());
  const bool merged = MergeWindowText(stored, window.data(), window.size(), caret);
  const CPlainTextTS after = stored.Plain();
  if (merged) {
    if (stored.size() != window.size()) std::abort();
  } else if (stored.size() != stored_text.size() || std::wstring(after.c_str(), stored.size()) != stored_text) {
    std::abort();
  }
}

std::wstring window_text(HWND h) {
  std::wstring t(static_cast<size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
  t.resize(static_cast<size_t>(GetWindowTextW(h, t.data(), static_cast<int>(t.size()))));
  return t;
}

struct edits {
  testing::fake_engine engine;
  std::unique_ptr<CBaseDlgTS> dialog;
  CEditTS *password = nullptr, *password_digits = nullptr, *digits = nullptr;
  // The console's own filters on plain edits: nickname, e-mail, printable text (in a password edit).
  CEditTS *nick = nullptr, *email = nullptr, *printable = nullptr;
  CComboBoxTS *combo = nullptr, *host = nullptr;

  edits() {
    testing::use_test_factory();
    auto edit = [](const std::wstring& name, uint32_t state, int y, int id) {
      return testing::desc(element_edit, name).align(0x3).offsets(5, y, 100, 20).state(0x8 | state).id(id);
    };
    auto combo_desc = [](const std::wstring& name, int y, int id) {
      testing::desc c(element_combo_box, name);
      c.align(0x3).offsets(5, y, 100, 45).state(0x8 | combo_editable | combo_type_ahead).id(id);
      return c;
    };
    dialog = testing::make_top_dialog(
        &engine,
        testing::desc(element_child_dialog, L"top")
            .state(0x8 | 0x200)
            .size(toolkit_keys::dialog_default_size, 200, 160)
            .children({edit(L"p", edit_password, 5, 1), edit(L"pd", edit_password, 30, 2),
                       edit(L"d", edit_report_empty, 55, 3), edit(L"n", 0, 80, 4), edit(L"e", 0, 105, 5),
                       edit(L"pp", edit_password, 130, 6), combo_desc(L"combo", 155, 7), combo_desc(L"host", 180, 8)}),
        false);  // never shown: nothing painted, only the text paths run
    password = dynamic_cast<CEditTS*>(dialog->FindChild(L"p"));
    password_digits = dynamic_cast<CEditTS*>(dialog->FindChild(L"pd"));
    digits = dynamic_cast<CEditTS*>(dialog->FindChild(L"d"));
    nick = dynamic_cast<CEditTS*>(dialog->FindChild(L"n"));
    email = dynamic_cast<CEditTS*>(dialog->FindChild(L"e"));
    printable = dynamic_cast<CEditTS*>(dialog->FindChild(L"pp"));
    combo = dynamic_cast<CComboBoxTS*>(dialog->FindChild(L"combo"));
    host = dynamic_cast<CComboBoxTS*>(dialog->FindChild(L"host"));
    if (!password || !password_digits || !digits || !nick || !email || !printable || !combo || !host) std::abort();
  }
};

void pump() {
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
}

// Types `text` over the selection [a, b) of the edit window, as a paste would, then one character at a time.
void type_into(HWND h, const std::wstring& text, size_t a, size_t b) {
  SendMessageW(h, EM_SETSEL, a, static_cast<LPARAM>(b));
  SendMessageW(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  for (wchar_t c : text.substr(0, 8)) SendMessageW(h, WM_CHAR, c, 0);
  SendMessageW(h, WM_CHAR, VK_BACK, 0);
  SendMessageW(h, WM_KEYDOWN, VK_DELETE, 0);
}

edits* the_edits = nullptr;

bool only(const std::wstring& s, bool (*accepts)(wchar_t)) {
  for (wchar_t c : s)
    if (!accepts(c)) return false;
  return true;
}

}  // namespace

// Fontconfig keeps its configuration for the life of the process and frees it at no point: not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// One dialog for the whole run, made before the first input: making it took most of each input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  the_edits = new edits;
  fuzzing::when_thread_ends([] {
    delete the_edits;
    pump();
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t caret = data[0];
  std::wstring text;
  for (size_t i = 2; i + 1 < size; i += 2) text.push_back(static_cast<wchar_t>(data[i] | (data[i + 1] << 8)));
  const size_t split = text.empty() ? 0 : data[1] % (text.size() + 1);
  const std::wstring first = text.substr(0, split), second = text.substr(split);

  check_merge(first, second, caret);
  // The window text a password edit really sees: bullets kept around what was typed.
  std::wstring bullets(first.size(), password_bullet);
  check_merge(first, bullets.substr(0, caret % (bullets.size() + 1)) + second, caret);

  edits* const e = the_edits;
  // Each input starts from empty fields, their filters set afresh below.
  for (CEditTS* edit : {e->password, e->password_digits, e->digits, e->nick, e->email, e->printable}) {
    edit->input_filter = nullptr;
    edit->SetText(L"");
  }
  for (CComboBoxTS* combo : {e->combo, e->host}) {
    combo->SetInputFilter(nullptr);
    if (HWND combo_edit = combo->GetEditWindow()) SetWindowTextW(combo_edit, L"");
  }
  e->password->SetText(first.c_str());
  e->password_digits->input_filter = keep_digits;
  e->digits->input_filter = keep_digits;
  e->combo->SetInputFilter(keep_plain);
  e->host->SetInputFilter(FilterHostChars);
  e->nick->input_filter = FilterNickChars;
  e->email->input_filter = FilterEmailChars;
  e->printable->input_filter = FilterPrintableAscii;
  const size_t a = caret % (first.size() + 1), b = split % (first.size() + 1);
  type_into(e->password->m_hWnd, second, std::min(a, b), std::max(a, b));
  type_into(e->password_digits->m_hWnd, text, 0, 0);
  type_into(e->digits->m_hWnd, text, 0, 0);
  for (CEditTS* edit : {e->nick, e->email, e->printable}) type_into(edit->m_hWnd, text, 0, 0);
  for (CComboBoxTS* combo : {e->combo, e->host})
    if (HWND combo_edit = combo->GetEditWindow()) type_into(combo_edit, text, 0, 0);
  pump();

  for (CEditTS* password : {e->password, e->password_digits, e->printable}) {
    const std::wstring shown = window_text(password->m_hWnd);
    if (shown != std::wstring(password->GetText().size(), password_bullet)) std::abort();
  }
  auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
  if (!only(e->password_digits->GetText(), digit) || !only(e->digits->GetText(), digit)) std::abort();
  // Whatever was typed, what a filtered field holds passes its filter unchanged.
  auto settled = [](std::wstring t, bool (*filter)(wchar_t*)) {
    t.push_back(L'\0');
    return filter(t.data());
  };
  if (!settled(e->nick->GetText(), FilterNickChars) || !settled(e->email->GetText(), FilterEmailChars) ||
      !settled(e->printable->GetText(), FilterPrintableAscii))
    std::abort();
  for (auto [combo, filter] : {std::pair{e->combo, &keep_plain}, std::pair{e->host, &FilterHostChars}})
    if (HWND combo_edit = combo->GetEditWindow())
      if (!settled(window_text(combo_edit), filter)) std::abort();
  pump();
  return 0;
}

}  // namespace pls
