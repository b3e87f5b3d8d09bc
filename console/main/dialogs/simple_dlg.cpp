/*
 * Carries a simple dialog from its request to its one answer. A show request runs Fill, which puts
 * the bag's texts, picture and input into the controls and hides those the type does not use.
 * Arrange then measures what is still shown and places it, and Relayout follows. That order
 * matters, since Arrange goes by the show flags and texts Fill leaves behind. Button commands and
 * the answer letters, which are posted as commands, arrive in the command handlers, and Close
 * sends the result over the bus. CSimpleDlg keeps the layout of its description instead of
 * arranging, and opens the about links.
 */
#include "console/main/dialogs/simple_dlg.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include "console/gui/base/handle_ids.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/dialogs/simple_layout.h"
#include "console/main/dialogs/window_icons.h"
#include "console/shell/bus_codes.h"
#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/picture.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/views/text_link.h"

namespace pls {

namespace codes = dialog_codes;
namespace names = simple_dlg_names;

namespace {

// The buffer has one place more than the length because GetWindowTextW also writes a terminating
// null; the text is then cut to what was really copied. For "abc" n is 3, the buffer holds 4 and
// the result 3 characters. A null or dead window gives an empty text.
std::wstring window_text(HWND window) {
  if (!window || !::IsWindow(window)) return L"";
  const int n = ::GetWindowTextLengthW(window);
  std::wstring text(static_cast<size_t>(std::max(0, n)) + 1, L'\0');
  text.resize(static_cast<size_t>(std::max(0, ::GetWindowTextW(window, text.data(), n + 1))));
  return text;
}

// A button can have two caption faces, and both must carry the same text, or the label would
// change with the button's state. A face that does not exist is skipped.
void set_caption(CButtonTS* button, const std::wstring& text) {
  for (BOOL face : {FALSE, TRUE})
    if (CTextTS* caption = button->GetCaption(face)) caption->SetText(text);
}

// The letter a caption underlines: the one after a single '&', or with none marked the first letter or digit
// no other button took, marked now. 0 when there is none to take.
wchar_t underline_letter(std::wstring& caption, const std::vector<std::pair<wchar_t, int>>& taken) {
  // `taken` holds lower-case letters, so the candidate is lowered before it is compared: "S" and
  // "s" count as the same key.
  const auto untaken = [&](wchar_t c) {
    return std::none_of(taken.begin(), taken.end(),
                        [&](const auto& t) { return t.first == static_cast<wchar_t>(std::towlower(c)); });
  };
  // A mark already in the caption decides alone: if its letter is taken the result is 0 and no
  // other letter is tried. The bound k + 1 leaves a lone '&' at the very end out of account.
  for (size_t k = 0; k + 1 < caption.size(); ++k) {
    if (caption[k] != L'&') continue;
    if (caption[k + 1] != L'&')
      return untaken(caption[k + 1]) ? static_cast<wchar_t>(std::towlower(caption[k + 1])) : 0;
    ++k;  // "&&" shows one '&'
  }
  // With "Save" and then "Skip", the first becomes "&Save" and gives 's'; in the second 'S' is
  // taken, so it becomes "S&kip" and gives 'k'.
  for (size_t k = 0; k < caption.size(); ++k)
    if (std::iswalnum(caption[k]) && untaken(caption[k])) {
      caption.insert(k, 1, L'&');
      // The insertion moved the letter one place on, hence k + 1.
      return static_cast<wchar_t>(std::towlower(caption[k + 1]));
    }
  return 0;
}

void hide(IObjectTS* element) {
  if (element) element->Show(FALSE);
}

// Shown, and for an element with a window, the window still there.
bool takes_part(IObjectTS* element, bool needs_window) {
  if (!element || !element->GetShowFlag()) return false;
  if (!needs_window) return true;
  HWND window = element->GetHwnd();
  return window && ::IsWindow(window);
}

// Right and bottom are read as width and height, not as edges, which holds for elements placed by
// their left and top.
SIZE offsets_size(IObjectTS* element) {
  const RECT o = element->GetOffsets();
  return SIZE{o.right, o.bottom};
}

// The right offset, which is the width of an element placed left and top.
void set_width(IObjectTS* element, int width) {
  RECT o = element->GetOffsets();
  o.right = width;
  element->SetOffsets(o);
}

// Takes left, top, width and height. The alignment is set along with the offsets because it
// decides how they are read; whatever alignment the description gave is replaced.
void put(IObjectTS* element, const RECT& ltwh) {
  element->SetAlign(3);
  element->SetOffsets(ltwh);
}

}  // namespace

// The owner is kept only as a handle and may be null or die before the box, so uses that need a
// live window test it first. The engine may be null too.
CSimpleDlgBase::CSimpleDlgBase(int type, int id, HWND owner, const CParamBag& description, IPLSEngine* engine)
    : CBaseDlgTS(nullptr, engine, description, nullptr), id_(id), type_(type), engine_(engine), owner_(owner) {}

// Everything of the GUI layer went in ReleaseGuiResources, on the GUI thread, when the window was gone.
CSimpleDlgBase::~CSimpleDlgBase() = default;

// Gives the restored rectangle even while the window is minimised or maximised. Null, dead or
// failing windows give no value, which callers have to handle.
std::optional<RECT> CSimpleDlgBase::GetNormalWindowRect(HWND window) {
  if (!window || !::IsWindow(window)) return std::nullopt;
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!::GetWindowPlacement(window, &placement)) return std::nullopt;
  // This GUI layer keeps the restored rectangle in screen coordinates already: no work-area offset.
  return placement.rcNormalPosition;
}

// For a minimised window GetClientRect does not tell the restored size, so the client area is
// worked out from the restored rectangle less frame, caption and menu. With a frame of 4 and a
// caption of 23, a restored 400 by 200 window without a menu gives 392 by 169.
std::optional<RECT> CSimpleDlgBase::GetClientRectangle(HWND window) {
  if (!window || !::IsWindow(window)) return std::nullopt;
  RECT r{};
  if (!::IsIconic(window)) {
    ::GetClientRect(window, &r);
    return r;
  }
  const std::optional<RECT> normal = GetNormalWindowRect(window);
  if (!normal) return std::nullopt;
  int width = (normal->right - normal->left) - 2 * ::GetSystemMetrics(SM_CXFRAME);
  int height = (normal->bottom - normal->top) - ::GetSystemMetrics(SM_CYCAPTION) - 2 * ::GetSystemMetrics(SM_CYFRAME);
  if (::GetMenu(window)) height -= ::GetSystemMetrics(SM_CYMENU);
  return RECT{0, 0, width, height};
}

void CSimpleDlgBase::OnInitDialog() { SetSkinWindowIcons(m_hWnd, engine_); }

LRESULT CSimpleDlgBase::OnInitDialogMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  OnInitDialog();
  // Leaves the message open for further handling, so the toolkit's own initialisation still runs.
  handled = FALSE;
  return 0;
}

LRESULT CSimpleDlgBase::OnDestroyMessage(UINT, WPARAM, LPARAM, BOOL& handled) {
  OnDestroy();
  handled = FALSE;
  return 0;
}

// lParam carries the address of the bag, which is read during this call only. The message must
// therefore be sent, not posted, and the bag must live until it returns. A null address does
// nothing.
LRESULT CSimpleDlgBase::OnShowRequestMessage(UINT, WPARAM, LPARAM lParam, BOOL&) {
  if (const auto* bag = reinterpret_cast<const CParamBag*>(lParam)) OnShowRequest(*bag);
  return 0;
}

void CSimpleDlgBase::OnShowRequest(const CParamBag& bag) {
  Fill(bag, type_);
  Arrange();
  Relayout();
}

// OK and Cancel are taken whatever notification comes with them, while the named controls react
// only to notification 0, a click. The three buttons end here; the check box and the text link run
// their handler and are then passed on.
LRESULT CSimpleDlgBase::OnCommandMessage(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const int id = LOWORD(wParam);
  const int notification = HIWORD(wParam);
  handled = TRUE;
  if (id == IDOK) {
    OnOk();
    return 0;
  }
  if (id == IDCANCEL) {
    OnCancel();
    return 0;
  }
  if (notification == 0) switch (id) {
      case names::button1_id: OnButton1(); return 0;
      case names::button2_id: OnButton2(); return 0;
      case names::button3_id: OnButton3(); return 0;
      case names::check_id: OnCheckBox(); break;
      case names::text_id: OnTextLink(); break;
      default: break;
    }
  // The rest (the check box toggling itself among them) goes on to the toolkit.
  handled = FALSE;
  return 0;
}

// The type and id tell listeners which box the link was clicked in; the box itself stays open.
void CSimpleDlgBase::OnTextLink() {
  if (!engine_) return;
  CParamBag bag(MM_SIMPLE_DIALOG_LINK);
  bag.Set(CParamValue(codes::key_type, static_cast<int32_t>(type_)));
  bag.Set(CParamValue(codes::key_id, static_cast<int32_t>(id_)));
  engine_->SendMessage(bus_module_message, MM_SIMPLE_DIALOG_LINK, &bag);
}

// Works in a fixed order: captions before mnemonics, which read them back, and hiding before the
// focus, which skips hidden controls. Values that are missing mostly leave what the description
// set.
void CSimpleDlgBase::Fill(const CParamBag& bag, int type) {
  // Cleared first so that a request without attached data does not send back that of an earlier
  // one. The parsed bag is not used here, only returned in ReadResult.
  attached_.Clear();
  const CParamValue attached = bag.Get(codes::key_attached);
  if (attached.GetLength()) attached_.Parse(attached.GetBytes());

  // A box asked for without a caption carries the program's title, never an empty title bar.
  std::wstring caption = bag.Get(codes::key_caption).GetWString();
  if (caption.empty() && engine_ && engine_->GetSkinEngine())
    caption = engine_->GetSkinEngine()->GetText(L"main_caption");
  if (!caption.empty() && m_hWnd) ::SetWindowTextW(m_hWnd, caption.c_str());

  IObjectTS* text_element = FindChild(names::text);
  if (auto* text = dynamic_cast<CTextTS*>(text_element)) {
    const std::wstring message = bag.Get(codes::key_text).GetWString();
    // SetText is called through the link type so that its own version runs and can deal with the
    // link in the message; the plain one would only store the text.
    if (auto* linked = dynamic_cast<CTextWithLinkTS*>(text))
      linked->SetText(message);
    else
      text->SetText(message);
    if (!message.empty()) text->Show(TRUE);
  }

  IObjectTS* label_element = FindChild(names::label);
  const std::wstring label_text = bag.Get(codes::key_label).GetWString();
  if (auto* label = dynamic_cast<CTextTS*>(label_element); label && !label_text.empty()) label->SetText(label_text);

  if (auto* icon = dynamic_cast<CPictureTS*>(FindChild(names::icon))) {
    const std::wstring picture = bag.Get(codes::key_picture).GetWString();
    IImageEngine* images = engine_ ? engine_->GetImageEngine() : nullptr;
    ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
    if (!picture.empty()) {
      IImageTS* image = images ? images->GetImage(picture) : nullptr;
      if (image) {
        // The element takes the picture's size, because Arrange reads the icon's size from these
        // offsets and narrows the text by it.
        RECT o = icon->GetOffsets();
        o.right = image->GetWidth();
        o.bottom = image->GetHeight();
        icon->SetOffsets(o);
        icon->SetPath(picture);
      } else {
        // A picture that cannot be found hides the icon, so Arrange keeps no room for it.
        icon->Show(FALSE);
      }
    } else if (icon->GetPath().empty() && skin) {
      const wchar_t* by_type = nullptr;
      switch (type) {
        case codes::type_warning: by_type = L"warning_icon"; break;
        case codes::type_error: by_type = L"error_icon"; break;
        case codes::type_question:
        case codes::type_question_cancel: by_type = L"question_icon"; break;
        default: break;
      }
      if (by_type) icon->SetPath(skin->GetPicturePath(by_type));
    }
  }

  const std::wstring input = bag.Get(codes::key_input).GetWString();
  const int input_width = bag.Get(codes::key_input_width).GetInt();
  IObjectTS* edit_element = FindChild(names::edit);
  if (auto* edit = dynamic_cast<CEditTS*>(edit_element)) {
    edit->SetText(input.c_str());
    // A width of 0, also what a request without one is taken to mean, keeps the description's
    // width.
    if (input_width) set_width(edit, input_width);
  }
  IObjectTS* combo_element = FindChild(names::combo);
  if (combo_element) {
    if (HWND combo = combo_element->GetHwnd(); combo && ::IsWindow(combo)) ::SetWindowTextW(combo, input.c_str());
    if (input_width) set_width(combo_element, input_width);
  }

  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  // Without a skin the text's id itself becomes the caption, so a button is not left blank.
  const auto language = [&](const wchar_t* id) { return skin ? skin->GetText(id) : std::wstring(id); };
  const bool yes_no = type == codes::type_question || type == codes::type_question_cancel;
  auto* button1 = dynamic_cast<CButtonTS*>(FindChild(names::button1));
  auto* button2 = dynamic_cast<CButtonTS*>(FindChild(names::button2));
  auto* button3 = dynamic_cast<CButtonTS*>(FindChild(names::button3));
  const struct {
    CButtonTS* button;
    int key;
    const wchar_t* default_text;
  } captions[] = {{button1, codes::key_button1, yes_no ? L"yes" : nullptr},
                  {button2, codes::key_button2, yes_no ? L"no" : nullptr},
                  {button3, codes::key_button3, type == codes::type_question_cancel ? L"cancel" : nullptr}};
  // A caption from the request wins over the type's default; with neither, the description's
  // caption stays.
  for (const auto& c : captions) {
    if (!c.button) continue;
    const std::wstring given = bag.Get(c.key).GetWString();
    if (!given.empty())
      set_caption(c.button, given);
    else if (c.default_text)
      set_caption(c.button, language(c.default_text));
  }

  // A question's answers, not its Cancel (that is Esc), take their first free letter as a key, as the
  // desktop's own question boxes do.
  mnemonics_.clear();
  // The first button chooses first, so the second has to avoid its letter. A button whose caption
  // offers no free letter keeps its caption and gets no key.
  if (yes_no)
    for (const auto& [button, id] : {std::pair{button1, names::button1_id}, std::pair{button2, names::button2_id}}) {
      CTextTS* face = button ? button->GetCaption(FALSE) : nullptr;
      if (!face) continue;
      std::wstring caption = face->GetText();
      if (const wchar_t letter = underline_letter(caption, mnemonics_)) {
        set_caption(button, caption);
        mnemonics_.emplace_back(letter, id);
      }
    }

  // The ranges overlap on purpose of the types: type 3, a question, loses the third button, combo
  // box, edit field and label, and keeps its text and two buttons. A type outside 1 to 6 loses
  // nothing through these ranges.
  const bool boxes = type >= 1 && type <= 6;
  if (type == codes::type_text_input || type == codes::type_list_input) hide(text_element);
  if (type == codes::type_warning || type == codes::type_error) hide(button2);
  if (boxes && type != codes::type_question_cancel) hide(button3);
  if (type >= 1 && type <= 5) hide(combo_element);
  if (boxes && type != codes::type_text_input) hide(edit_element);
  if (type >= 1 && type <= 4) hide(label_element);

  check_shown_ = bag.Get(codes::key_check_shown).GetUInt();
  keep_clear_.reset();
  // A value whose key is -1 means the request had no such entry. Testing the key rather than the
  // rectangle lets an all-zero rectangle still count as given.
  if (const CParamValue clear = bag.Get(codes::key_keep_clear); clear.GetKey() != -1) {
    const rect32 r = clear.GetRect();
    keep_clear_ = RECT{r.left, r.top, r.right, r.bottom};
  }
  if (auto* check = dynamic_cast<CButtonTS*>(FindChild(names::check))) {
    if (check_shown_) {
      set_caption(check, bag.Get(codes::key_check_caption).GetWString());
      if (bag.Get(codes::key_checked).GetUInt()) check->SetCheck(TRUE);
    } else {
      check->Show(FALSE);
    }
  }

  // Without a control named for it, the keyboard goes to the input field the type shows, else to the first
  // button: a box that takes no keys would leave Enter, Esc and Tab dead until it is clicked.
  std::vector<std::wstring> focus_order;
  if (std::wstring named = bag.Get(codes::key_focus).GetWString(); !named.empty())
    focus_order.push_back(named);
  else
    focus_order = {names::edit, names::combo, names::button1};
  // The first candidate that is shown and has a live window gets the focus. A control named by the
  // request is the only candidate, so if it is hidden or absent the focus is left alone.
  for (const std::wstring& name : focus_order) {
    IObjectTS* target = FindChild(name);
    if (!target || !target->GetShowFlag()) continue;
    if (HWND window = target->GetHwnd(); window && target->HasWindow() && ::IsWindow(window)) {
      ::SetFocus(window);
      break;
    }
  }
}

// Cuts the element's text into lines no wider than max.cx, stores the cut text in the element and
// returns the room it needs. It changes the element, so it is meant for text that Fill has just
// set.
RECT CSimpleDlgBase::WrapText(CTextTS* element, SIZE max) {
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ previous = nullptr;
  // A fresh device context has the system's default font; measuring with that would put the cuts
  // in the wrong places. The earlier font goes back in before the context is released.
  if (dc && element->GetFont()) previous = ::SelectObject(dc, element->GetFont());
  const std::wstring wrapped = WrapLines(element->GetText(), max.cx,
                                         [&](const std::wstring& line) { return measurer_->LineExtent(dc, line).cx; });
  const RECT needed = measurer_->TextRect(dc, wrapped, max.cx, max.cy);
  if (previous) ::SelectObject(dc, previous);
  if (dc) ::ReleaseDC(m_hWnd, dc);
  // The base's SetText: each cut turned one space into one line feed, so a link keeps its position.
  element->CTextTS::SetText(wrapped);
  return needed;
}

// Collects the sizes of the controls that take part, lets LayOutSimpleDialog compute all
// positions, and writes them back. Only controls entered as present are moved. Without a window
// there is nothing to measure and it returns at once.
void CSimpleDlgBase::Arrange() {
  if (!m_hWnd) return;
  IObjectTS* icon = FindChild(names::icon);
  auto* text = dynamic_cast<CTextTS*>(FindChild(names::text));
  auto* label = dynamic_cast<CTextTS*>(FindChild(names::label));
  IObjectTS* edit = FindChild(names::edit);
  IObjectTS* combo = FindChild(names::combo);
  auto* check = dynamic_cast<CButtonTS*>(FindChild(names::check));
  std::vector<IObjectTS*> buttons;
  for (const wchar_t* name : {names::button1, names::button2, names::button3})
    if (IObjectTS* b = FindChild(name); takes_part(b, true)) buttons.push_back(b);

  // The frame is the window's size less its client area: 366 by 149 around 360 by 120 gives 6 by
  // 29. Both rectangles describe the restored state, so a minimised box gives a usable frame too.
  simple_layout_input in;
  in.icon = {takes_part(icon, false), icon ? offsets_size(icon) : SIZE{0, 0}};
  const std::optional<RECT> window = GetNormalWindowRect(m_hWnd);
  const std::optional<RECT> client = GetClientRectangle(m_hWnd);
  if (window && client)
    in.frame = SIZE{(window->right - window->left) - (client->right - client->left),
                    (window->bottom - window->top) - (client->bottom - client->top)};
  // The wrap limits need the frame and the icon's width, so both are settled before any text is
  // measured. A hidden icon counts as width 0.
  const SIZE limits = SimpleDialogWrapLimits(GetMaxTrackSize(), in.frame, in.icon.present ? in.icon.size.cx : 0);

  const RECT area = client.value_or(RECT{});
  // Place has to run before the size is read, since the size comes from the offsets. The alignment
  // set here is temporary: put replaces it. Sizes are added in the order of `buttons`, and the
  // results are matched by index.
  for (IObjectTS* b : buttons) {
    b->SetAlign(0x103);
    b->Place(area, FALSE);
    in.buttons.push_back(offsets_size(b));
  }
  if (takes_part(text, false)) {
    const RECT r = WrapText(text, limits);
    in.text = {true, SIZE{r.right, r.bottom}};
  }
  if (takes_part(label, false)) {
    const RECT r = WrapText(label, limits);
    in.label = {true, SIZE{r.right, r.bottom}};
  }
  // There is one input slot in the layout; the edit field wins if both fields should be shown.
  IObjectTS* input = takes_part(edit, true) ? edit : takes_part(combo, true) ? combo : nullptr;
  if (input) in.input = {true, offsets_size(input)};
  if (takes_part(check, true)) {
    CTextTS* caption = check->GetCaption(FALSE);
    HDC dc = ::GetDC(m_hWnd);
    const RECT r = measurer_->TextRect(dc, caption ? caption->GetText() : L"", limits.cx, limits.cy);
    if (dc) ::ReleaseDC(m_hWnd, dc);
    in.check = {true, SIZE{r.right - r.left, r.bottom - r.top}};
  }
  // An owner that is null or gone leaves has_owner unset, and the layout has to place the box
  // without it.
  if (const std::optional<RECT> owner = GetNormalWindowRect(owner_)) {
    in.has_owner = true;
    in.owner = *owner;
  }
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &in.work, 0);
  if (keep_clear_) {
    in.has_keep_clear = true;
    in.keep_clear = *keep_clear_;
  }

  const simple_layout_result out = LayOutSimpleDialog(in);
  if (in.icon.present) put(icon, out.icon);
  if (in.text.present) put(text, out.text);
  if (in.label.present) put(label, out.label);
  if (input) put(input, out.input);
  if (in.check.present) put(check, out.check);
  for (size_t i = 0; i < buttons.size(); ++i) put(buttons[i], out.buttons[i]);
  ::SetWindowPos(m_hWnd, nullptr, out.window.left, out.window.top, out.window.right, out.window.bottom, SWP_NOZORDER);
}

// Turns the way out into the answer the caller gets. OK is 1 for every type. Cancel gives 2 on a
// plain question, the same as its "no", but 0 on a question with a Cancel button, where 2 is kept
// for the second button. A type not listed passes the button's own value through.
int CSimpleDlgBase::GetAnswerCode(int button) {
  if (button == answer_button_ok) return 1;
  switch (type_) {
    case codes::type_warning:
    case codes::type_error:
    case codes::type_text_input:
    case codes::type_list_input: return button == answer_button1 ? 1 : 0;
    case codes::type_question: return button == answer_button1 ? 1 : 2;
    case codes::type_question_cancel: return button == answer_button1 ? 1 : button == answer_button2 ? 2 : 0;
    default: return button;
  }
}

// Must run while the child windows live, as the input is read from them. The type, id and owner
// let the receiver match the answer to its request.
void CSimpleDlgBase::ReadResult(int answer, CParamBag& bag) {
  bag.Set(CParamValue(codes::key_type, static_cast<int32_t>(type_)));
  bag.Set(CParamValue(codes::key_id, static_cast<int32_t>(id_)));
  bag.Set(CParamValue(codes::key_owner, gui::id_from_handle(owner_)));
  auto* edit = dynamic_cast<CEditTS*>(FindChild(names::edit));
  IObjectTS* combo = FindChild(names::combo);
  if (edit || combo) {
    const std::wstring combo_text = combo ? window_text(combo->GetHwnd()) : L"";
    // A list box reads the combo box even if the description also has an edit field; other types
    // prefer the edit field and fall back on the combo box.
    const std::wstring input = (type_ == codes::type_list_input || !edit) ? combo_text : edit->GetText();
    bag.Set(CParamValue(codes::key_input, input));
  }
  auto* check = dynamic_cast<CButtonTS*>(FindChild(names::check));
  // The key that asked for the check box carries its state back: 1 when checked, 0 when unchecked
  // or absent.
  bag.Set(CParamValue(codes::key_check_shown, static_cast<int32_t>(check && check->GetCheck() ? 1 : 0)));
  bag.Set(CParamValue(codes::key_attached, attached_.Serialize()));
  bag.Set(CParamValue(codes::key_answer, static_cast<int32_t>(answer)));
}

void CSimpleDlgBase::Close(int answer) {
  // One answer per box: a second way out (an Enter still queued) would lower the owner's count again.
  if (closed_) return;
  // Set before anything is sent, because the bus calls run other code that could lead back here
  // before this call ends.
  closed_ = true;
  CParamBag result;
  // Read first, since the answer sent below leads to the window's destruction.
  ReadResult(answer, result);
  if (engine_) {
    // The owner is enabled before the box is hidden: Windows cannot activate a disabled window, so
    // hiding first could hand the activation to another program's window.
    CParamBag enable(MM_ENABLE_OWNER);
    enable.Set(CParamValue(1, gui::id_from_handle(owner_)));
    engine_->SendMessage(bus_module_message, MM_ENABLE_OWNER, &enable);
  }
  if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
  // Sent last, with the owner's count already lowered, so listeners see the owner as it will stay.
  // The module destroys the window during this call, so nothing may follow that relies on it.
  if (engine_) engine_->SendMessage(bus_module_message, MM_SIMPLE_DIALOG_CLOSED, &result);
}

// Handles the answer letters before the message reaches the focused control. 1 means the key is
// used up, 0 lets it go on.
int CSimpleDlgBase::OnPreTranslateMessage(MSG* msg) {
  if (!msg || mnemonics_.empty() || (msg->message != WM_CHAR && msg->message != WM_SYSCHAR)) return 0;
  // Without Alt the letter belongs to a field that takes text.
  if (msg->message == WM_CHAR && (::SendMessageW(msg->hwnd, WM_GETDLGCODE, 0, 0) & DLGC_WANTCHARS)) return 0;
  const auto typed = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(msg->wParam)));
  for (const auto& [letter, id] : mnemonics_) {
    if (letter != typed) continue;
    IObjectTS* button = FindChildById(id);
    HWND window = button ? button->GetHwnd() : nullptr;
    // A hidden or disabled button must not be pressed by its letter. Otherwise the click is
    // posted, not run here, so the box closes from its ordinary command handler after this filter
    // has returned.
    if (!window || !button->IsVisible() || !::IsWindowEnabled(window)) return 0;
    ::PostMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(window));
    return 1;
  }
  return 0;
}

void CSimpleDlgBase::ReleaseGuiResources() { ReleaseGuiLayer(); }

// The window may have gone from inside a child's handler: the children go on the loop's next turn.
void CSimpleDlgBase::OnFinalMessage(HWND) { ReleaseOnNextTurn(this); }

// Without an engine the box deletes itself, so it has to come from new and must not be touched
// after this call.
void CSimpleDlgBase::HandOver() {
  if (engine_)
    engine_->PostAction(this);
  else
    delete this;
}

CSimpleDlg::CSimpleDlg(int type, int id, HWND owner, const CParamBag& description, IPLSEngine* engine)
    : CSimpleDlgBase(type, id, owner, description, engine) {}

// Fills as a warning whatever the box's own type, which hides the second button. Arrange is left
// out, so the text is not wrapped and the positions and window size of the description stand.
void CSimpleDlg::OnShowRequest(const CParamBag& bag) {
  Fill(bag, codes::type_warning);
  Relayout();
}

// However the about box is left, by Cancel or its first button, the answer is 1, as for OK. Other
// cases follow the base.
int CSimpleDlg::GetAnswerCode(int button) {
  if (GetType() == codes::type_about && (button == answer_button_cancel || button == answer_button1)) return 1;
  return CSimpleDlgBase::GetAnswerCode(button);
}

// The closing commands answer 1 directly, and the second and third buttons are swallowed without
// closing. Ids not listed go on to other handlers.
LRESULT CSimpleDlg::OnAboutCommand(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  const int id = LOWORD(wParam);
  switch (id) {
    case IDOK:
    case IDCANCEL:
    case names::button1_id: Close(1); return 0;
    case names::button2_id:
    case names::button3_id: return 0;
    case link_blog:
    case link_help:
    case link_home: {
      ISkinEngine* skin = engine() ? engine()->GetSkinEngine() : nullptr;
      // The address comes from a skin text of its own rather than from the link's label, which may
      // lack the scheme that the opener needs. The box stays open afterwards.
      const wchar_t* text_id = id == link_blog ? L"tt_url_blog" : id == link_help ? L"tt_url_help" : L"tt_url_pelorin";
      if (skin && engine()) engine()->ShellOpen(skin->GetText(text_id));
      return 0;
    }
    default: handled = FALSE; return 0;
  }
}

}  // namespace pls
