// The CLIPBOARD and PRIMARY selections: offered from an unmapped window of our own, fetched from other programs (in
// pieces when large), and answered when they ask.
#include "console/gui/x11/x11_presenter_class.h"

#include <poll.h>

#include <algorithm>
#include <optional>
#include <string>

#include "console/gui/base/text_codec.h"

namespace pls::gui::x11 {

void presenter::open_selections() {
  auto atom = [&](const char* name) { return XInternAtom(dpy_, name, False); };
  clipboard_atom_ = atom("CLIPBOARD");
  targets_atom_ = atom("TARGETS");
  text_atom_ = atom("TEXT");
  paste_property_ = atom("PLS_PASTE");
  incr_atom_ = atom("INCR");
  selection_window_ = XCreateSimpleWindow(dpy_, root_, -10, -10, 1, 1, 0, 0, 0);
  XSelectInput(dpy_, selection_window_, PropertyChangeMask);
  clipboard_hooks hooks;
  hooks.offer = [](selection_kind k, const std::wstring& t) { self_->offer(k, t); };
  hooks.fetch = [](selection_kind k) { return self_->fetch(k); };
  set_clipboard_hooks(hooks);
}

void presenter::offer(selection_kind k, const std::wstring& text) {
  owned(k) = text;
  XSetSelectionOwner(dpy_, selection_atom(k), selection_window_, CurrentTime);
  XFlush(dpy_);
}

std::optional<std::wstring> presenter::fetch(selection_kind k) {
  Atom selection = selection_atom(k);
  Window owner = XGetSelectionOwner(dpy_, selection);
  if (owner == selection_window_) return owned(k);
  if (owner == x_none) return std::wstring();
  // UTF-8 first; older programs answer TEXT or Latin-1 STRING only.
  for (Atom target : {utf8_string_, text_atom_, static_cast<Atom>(XA_STRING)})
    if (std::optional<std::wstring> t = convert(selection, target)) return t;
  return std::wstring();
}

// Asks the owner for the selection as `target` and waits a short while for its answer; nothing when it
// refused, answered in another form or not at all.
std::optional<std::wstring> presenter::convert(Atom selection, Atom target) {
  XDeleteProperty(dpy_, selection_window_, paste_property_);
  XConvertSelection(dpy_, selection, target, paste_property_, selection_window_, CurrentTime);
  XFlush(dpy_);
  XEvent e;
  bool answered = false;
  for (int waited = 0; waited < paste_wait_ms && !answered; waited += paste_poll_ms) {
    if (XCheckTypedWindowEvent(dpy_, selection_window_, SelectionNotify, &e)) {
      answered = true;
      break;
    }
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, paste_poll_ms);
  }
  if (!answered || e.xselection.property == x_none) return std::nullopt;
  // Events of the property from before the answer (our own clearing, the owner's writing) are done with.
  while (XCheckTypedWindowEvent(dpy_, selection_window_, PropertyNotify, &e)) {
  }
  std::string bytes;
  Atom type = x_none;
  if (!take_paste_property(bytes, type)) return std::nullopt;
  if (type == incr_atom_) {
    // A large answer comes in pieces: each new value of the property is the next piece, deleting it
    // asks for the one after, and an empty piece ends it.
    bytes.clear();
    type = x_none;
    for (;;) {
      if (!wait_for_piece()) return std::nullopt;
      std::string piece;
      Atom piece_type = x_none;
      if (!take_paste_property(piece, piece_type)) return std::nullopt;
      if (piece.empty()) break;
      type = piece_type;
      // Past the bound the rest is still taken from the owner, so it finishes, but dropped.
      if (bytes.size() < static_cast<size_t>(paste_max_bytes))
        bytes.append(piece, 0, std::min(piece.size(), static_cast<size_t>(paste_max_bytes) - bytes.size()));
    }
  }
  if (type == utf8_string_) return pls::wide_from_utf8(bytes);
  if (type == XA_STRING) return std::wstring(bytes.begin(), bytes.end());  // Latin-1: the first 256 code points
  return std::nullopt;
}

// Reads and deletes the paste property: its bytes (8-bit data only, up to the bound) and its type.
bool presenter::take_paste_property(std::string& bytes, Atom& type) {
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  type = x_none;
  if (XGetWindowProperty(dpy_, selection_window_, paste_property_, 0, paste_max_bytes / 4, True, AnyPropertyType, &type,
                         &format, &count, &after, &data) != Success)
    return false;
  bytes.clear();
  if (data && format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  XFlush(dpy_);
  return true;
}

// Waits for the owner's next piece of a transfer in pieces; false when it stopped sending.
bool presenter::wait_for_piece() {
  XEvent e;
  for (int waited = 0; waited < paste_wait_ms; waited += paste_poll_ms) {
    while (XCheckTypedWindowEvent(dpy_, selection_window_, PropertyNotify, &e))
      if (e.xproperty.atom == paste_property_ && e.xproperty.state == PropertyNewValue) return true;
    pollfd p{ConnectionNumber(dpy_), POLLIN, 0};
    poll(&p, 1, paste_poll_ms);
  }
  return false;
}

// Another program asks for a selection we hold: in UTF-8, as TEXT (UTF-8 too) or as Latin-1 STRING.
void presenter::answer_selection(const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = x_none;
  Atom property = r.property == x_none ? r.target : r.property;  // obsolete clients name no property
  bool ours = r.owner == selection_window_ && (r.selection == clipboard_atom_ || r.selection == XA_PRIMARY);
  if (ours) {
    const std::wstring& text =
        owned(r.selection == clipboard_atom_ ? selection_kind::clipboard : selection_kind::primary);
    if (r.target == targets_atom_) {
      Atom list[] = {targets_atom_, utf8_string_, text_atom_, XA_STRING};
      XChangeProperty(dpy_, r.requestor, property, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(list),
                      4);
      reply.property = property;
    } else if (r.target == utf8_string_ || r.target == text_atom_) {
      std::string utf8 = pls::utf8_from_wide(text);
      XChangeProperty(dpy_, r.requestor, property, utf8_string_, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(utf8.data()), static_cast<int>(utf8.size()));
      reply.property = property;
    } else if (r.target == XA_STRING) {
      std::string latin1;
      for (wchar_t c : text) latin1.push_back(c < 0x100 ? static_cast<char>(c) : '?');
      XChangeProperty(dpy_, r.requestor, property, XA_STRING, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(latin1.data()), static_cast<int>(latin1.size()));
      reply.property = property;
    }
  }
  XSendEvent(dpy_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(dpy_);
}

}  // namespace pls::gui::x11
