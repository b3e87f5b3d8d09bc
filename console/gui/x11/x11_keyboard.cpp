// Keys and modifiers from the X keyboard into the layer, and the input method.
#include "console/gui/x11/x11_presenter_class.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/gui/base/text_codec.h"

namespace pls::gui::x11 {

namespace {

int vk_of(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<int>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<int>('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return static_cast<int>('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return VK_F1 + static_cast<int>(k - XK_F1);
  switch (k) {
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_space: return VK_SPACE;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Home: return VK_HOME;
    case XK_End: return VK_END;
    case XK_Delete: return VK_DELETE;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R: return VK_MENU;
  }
  return 0;
}

// The text of a keysym that stands for one character (Latin-1 or a Unicode keysym), for keys the input
// method gave no text for; its length in bytes.
int utf8_of_keysym(KeySym sym, char* out) {
  uint32_t cp = 0;
  if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) cp = static_cast<uint32_t>(sym);
  if (sym >= 0x01000100 && sym <= 0x0110FFFF) cp = static_cast<uint32_t>(sym - 0x01000000);
  if (!cp) return 0;
  std::string s = pls::utf8_from_wide(std::wstring(1, static_cast<wchar_t>(cp)));
  std::memcpy(out, s.data(), s.size());
  return static_cast<int>(s.size());
}

}  // namespace

// Opens the input method and gives every window shown so far its input context; the windows made after
// it get theirs as they are made.
void presenter::attach_input_method() {
  im_tried_ = true;
  open_input_method();
  if (!im_) return;
  for (auto& [h, s] : shown_)
    if (!s.ic) add_input_context(s);
}

void presenter::add_input_context(shown& s) {
  s.ic = XCreateIC(im_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, s.xid, XNFocusWindow, s.xid,
                   nullptr);
  if (!s.ic) return;
  long mask = 0;
  XGetICValues(s.ic, XNFilterEvents, &mask, nullptr);
  XSelectInput(dpy_, s.xid, s.event_mask | mask);
}

void presenter::open_input_method() {
  // The input method follows the character type of a UTF-8 locale; the program's own locale is left
  // as it was.
  std::string saved = setlocale(LC_CTYPE, nullptr) ? setlocale(LC_CTYPE, nullptr) : "C";
  if (!setlocale(LC_CTYPE, "") || !XSupportsLocale() || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0)
    setlocale(LC_CTYPE, "C.UTF-8");
  if (XSupportsLocale()) {
    XSetLocaleModifiers("");
    im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    if (!im_) {
      XSetLocaleModifiers("@im=none");
      im_ = XOpenIM(dpy_, nullptr, nullptr, nullptr);
    }
  }
  setlocale(LC_CTYPE, saved.c_str());
}

void presenter::key(const XEvent& e, HWND h) {
  XKeyEvent k = e.xkey;
  char buf[64];
  KeySym sym = 0;
  int n = 0;
  auto it = shown_.find(h);
  XIC ic = it == shown_.end() ? nullptr : it->second.ic;
  if (e.type == KeyPress && ic) {
    Status status = 0;
    n = Xutf8LookupString(ic, &k, buf, sizeof buf - 1, &sym, &status);
    if (status != XLookupChars && status != XLookupBoth) n = 0;
    if (status != XLookupKeySym && status != XLookupBoth) sym = 0;
  } else {
    n = XLookupString(&k, buf, sizeof buf - 1, &sym, nullptr);
    if (n == 1 && static_cast<unsigned char>(buf[0]) >= 0x80) n = 0;  // Latin-1, not UTF-8
  }
  if (n <= 0 && e.type == KeyPress) n = utf8_of_keysym(sym, buf);
  input_modifiers_held(modifiers_of(k.state));
  // Typed into a window the layer does not show: nobody sees what the keys would do. A release still
  // counts, so that no key stays down for the layer.
  if (e.type == KeyPress && h && !IsWindowVisible(h)) return;
  int vk = vk_of(sym);
  if (vk) {
    input_key(vk, e.type == KeyPress);
    return;
  }
  if (e.type != KeyPress || n <= 0) return;
  for (wchar_t c : pls::wide_from_utf8(std::string_view(buf, static_cast<size_t>(n))))
    if (c >= 0x20 && c != 0x7F) input_char(c);
}

// The keys down on the X keyboard as a key or button event's state has them. Alt is the modifier the
// keyboard's map puts it on, the first one by custom.
held_modifiers presenter::modifiers_of(unsigned state) {
  if (!alt_mask_) alt_mask_ = read_alt_mask();
  return held_modifiers{(state & ShiftMask) != 0, (state & ControlMask) != 0, (state & alt_mask_) != 0};
}

unsigned presenter::read_alt_mask() {
  unsigned mask = Mod1Mask;
  XModifierKeymap* map = XGetModifierMapping(dpy_);
  if (!map) return mask;
  const KeyCode alt[] = {XKeysymToKeycode(dpy_, XK_Alt_L), XKeysymToKeycode(dpy_, XK_Alt_R)};
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod)
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode code = map->modifiermap[mod * map->max_keypermod + i];
      if (code && (code == alt[0] || code == alt[1])) {
        XFreeModifiermap(map);
        return 1u << mod;
      }
    }
  XFreeModifiermap(map);
  return mask;
}

// The X keyboard's keys as they are when a window of ours gets the keyboard or the pointer: what was let
// go while another program or the window manager had the keyboard is up again for the layer.
void presenter::keymap(const XKeymapEvent& k) {
  std::vector<int> held;
  for (int code = 8; code < 256; ++code) {
    if (!(k.key_vector[code / 8] & (1 << (code % 8)))) continue;
    if (int vk = vk_of(XkbKeycodeToKeysym(dpy_, static_cast<KeyCode>(code), 0, 0))) held.push_back(vk);
  }
  input_keys_held(held);
}

}  // namespace pls::gui::x11
