#pragma once
// The X11 backend's presenter: one X window per top-level window the layer shows, its pixels, what the
// window manager is told of it and what the desktop reports back. One class whose parts live in files by
// concern: the event loop (x11_presenter.cpp), the window state on the screen (x11_window_state.cpp), the
// pixels and cursors (x11_surfaces.cpp), what each window tells the manager (x11_properties.cpp), the
// activation and the X keyboard (x11_focus.cpp), keys and the input method (x11_keyboard.cpp), what the
// display is asked about its windows (x11_desktop_queries.cpp) and the selections (x11_selections.cpp).
// The backend's own: callers use x11_presenter.h. Made by start(), used only on the GUI thread.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/gui/window/clipboard.h"
#include "console/gui/window/gui_layer.h"
#include "console/gui/x11/x11_tray.h"

// Xlib's macros clash with names used below.
#undef None
constexpr unsigned long x_none = 0L;

namespace pls::gui::x11 {

struct shown {
  Window xid = 0;
  XIC ic = nullptr;
  long event_mask = 0;  // what the window was made to report, before the input context's own events
  uint64_t generation = 0;
  std::vector<uint64_t> overlays;  // what of owned overlays was composed into the last push
  SIZE pushed{0, 0};               // the surface's size at the last push
  RECT rect{};
  bool mapped = false;
  bool override_redirect = false;
  Window transient_for = 0;     // the owner's X window the manager keeps this one above
  bool modal = false;           // the owner waits on this window (_NET_WM_STATE_MODAL)
  bool skip_taskbar = false;    // no task bar entry of its own: it goes and comes with its owner
  bool states_told = false;     // the two above are written: a withdrawal lets the manager drop them
  bool refusing_fill = false;   // the manager filled the screen with it unoffered, and was asked to stop
  unsigned long user_time = 0;  // the _NET_WM_USER_TIME last written on the window (0: none)
  bool iconic = false;          // minimised, as the layer last told the desktop or the desktop last told the layer
  // What the layer asked of the manager and has not yet seen it show: until then, what the desktop reports
  // is from before the request.
  enum class asked { nothing, iconic, normal } awaiting = asked::nothing;
  bool iconic_in_desktop = false;  // the manager held the window iconic, as last read: a map then is a restore
  unsigned long withdrawn_at = 0;  // the request that last took the window off the screen
  bool composed_away = false;      // shown inside its owner's image instead of as a window of its own
  std::wstring title;
  bool titled = false;
  HICON icon = nullptr;
  SIZE fixed{-1, -1};   // the size hints' fixed size; 0x0 when the window may be sized
  long functions = -1;  // what the Motif hints let the manager do with the window (-1: not yet told)
  BYTE opacity = 255;
  ULONG_PTR cursor = ~ULONG_PTR{0};
};

inline RECT rect_of(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return r;
}

class presenter final : public event_source {
  // The event loop: reading what the X server reports and handing it to the layer.
 public:
  presenter(Display* d);
  ~presenter() override;
  void idle() override;
  void wait(int timeout_ms) override;
  void wake() override;
  Window xid_of(HWND h) const;
  bool read_events();
  bool input_method_tried() const { return im_tried_; }
  Display* display() const { return dpy_; }
  unsigned long long pixels_pushed() const { return pushed_pixels_; }

 private:
  void intern_start_up_atoms();
  void handle(const XEvent& e);

  // The window state: mapped, minimised or withdrawn, placed and stacked as the layer has it, and
  // following what the desktop changed.
 public:
  bool push_windows();
  bool begin_move_size(HWND h, LRESULT hit, POINT p);

 private:
  // What the desktop shows of one window, read from the X server whoever changed it: the manager (show
  // desktop, its task bar, a workspace switch) or another program (an iconify asked for by a pager).
  struct desktop_view {
    long state = WithdrawnState;  // WM_STATE
    bool minimised = false;
    bool viewable = false;  // the map state
  };
  void send_move_resize(Window w, POINT at, long direction);
  void follow_desktop(HWND h, const XMapEvent* map = nullptr);
  void follow_desktop_hidden(HWND h, shown& s, const desktop_view& v, const XMapEvent* map);
  void follow_owned_iconified(shown& s, HWND top);
  void refuse_unoffered_states(shown& s);
  void withdraw(shown& s);
  void configured(const XConfigureEvent& c, HWND h);
  desktop_view read_view(Window w);

  // The pixels and cursors pushed to each window.
 private:
  static bool composed_into_owner(HWND h);
  std::vector<HWND> overlays_of(HWND owner, const std::vector<HWND>& order);
  Cursor x_cursor(ULONG_PTR id);
  bool push_surface(HWND h, shown& s, const std::vector<HWND>& overlays);

  // What a window tells the manager: its kind, owner, modality, size limits, title, icon and opacity.
 private:
  shown& create(HWND h, const RECT& r);
  void identify(HWND h, Window w, bool override_redirect);
  static const char* window_type_of(HWND h, bool override_redirect);
  void update_transient(HWND h, shown& s);
  void update_states(HWND h, shown& s);
  void update_size_hints(HWND h, shown& s);
  void update_functions(HWND h, shown& s);
  void update_properties(HWND h, shown& s);
  void set_icon(Window w, HICON icon);

  // The activation and the X keyboard.
 public:
  void raise(HWND h);
  bool has_keyboard(HWND h);
  void show_workspace_of(Window w);

 private:
  void push_focus();
  void follow_focus();
  void note_user_input(const XEvent& e);
  void tell_user_time(HWND h);

  // Keys, modifiers and the input method.
 private:
  void attach_input_method();
  void add_input_context(shown& s);
  void open_input_method();
  void key(const XEvent& e, HWND h);
  held_modifiers modifiers_of(unsigned state);
  unsigned read_alt_mask();
  void keymap(const XKeymapEvent& k);

  // What the display is asked: the screen, the manager, workspaces, what covers a window.
 public:
  bool kept_from_view(HWND h);

 private:
  void read_screen();
  bool window_manager_running();
  static bool holds_atom(const std::vector<long>& atoms, Atom what);
  bool on_current_workspace(Window w);
  Window frame_of(Window w);
  bool covered_by_another_program(Window frame);
  static RECT outer_rect(const XWindowAttributes& a);
  Window client_in(Window w, int depth);
  bool kept_above_others(Window client);
  std::vector<long> window_longs(Window w, Atom property, Atom type, long count);
  bool wm_supports(Atom what) { return window_manager_running() && listed_as_supported(what); }
  // Whether the root window's list of what the manager supports names `what`.
  bool listed_as_supported(Atom what) { return holds_atom(window_longs(root_, net_supported_, XA_ATOM, 4096), what); }
  bool compositor_running() { return XGetSelectionOwner(dpy_, compositor_) != x_none; }

  // The CLIPBOARD and PRIMARY selections, held by an unmapped window of our own.
 private:
  void open_selections();
  void offer(selection_kind k, const std::wstring& text);
  std::optional<std::wstring> fetch(selection_kind k);
  std::optional<std::wstring> convert(Atom selection, Atom target);
  bool take_paste_property(std::string& bytes, Atom& type);
  bool wait_for_piece();
  void answer_selection(const XSelectionRequestEvent& r);
  Atom selection_atom(selection_kind k) const { return k == selection_kind::clipboard ? clipboard_atom_ : XA_PRIMARY; }
  std::wstring& owned(selection_kind k) { return k == selection_kind::clipboard ? owned_clipboard_ : owned_primary_; }

  static inline presenter* self_ = nullptr;
  unsigned long long pushed_pixels_ = 0;
  Display* dpy_;
  int wake_fd_;
  Window root_ = 0;
  int screen_ = 0;
  Atom delete_atom_ = x_none, protocols_atom_ = x_none, motif_hints_ = x_none, net_wm_name_ = x_none,
       utf8_string_ = x_none, net_wm_icon_ = x_none, net_moveresize_ = x_none, net_supported_ = x_none,
       net_workarea_ = x_none, net_active_ = x_none, net_opacity_ = x_none, net_check_ = x_none, compositor_ = x_none,
       net_pid_ = x_none, net_type_ = x_none, wm_state_ = x_none, net_state_ = x_none, net_state_modal_ = x_none,
       net_state_hidden_ = x_none, net_showing_desktop_ = x_none, net_wm_desktop_ = x_none,
       net_current_desktop_ = x_none, net_type_dock_ = x_none, net_state_above_ = x_none,
       net_state_skip_taskbar_ = x_none, net_wm_user_time_ = x_none, net_state_fullscreen_ = x_none,
       net_state_maximized_vert_ = x_none, net_state_maximized_horz_ = x_none;
  XIM im_ = nullptr;
  bool im_tried_ = false;
  HWND focused_ = nullptr;
  unsigned long user_time_ = 0;  // the X server time of the user's last press of a key or a button on our windows
  unsigned alt_mask_ = 0;        // the state bit of Alt, read when first needed (0: not yet)
  bool button_held_ = false;     // the first button is down, as the last of its events read said
  std::map<HWND, shown> shown_;
  std::map<Window, HWND> xids_;
  std::map<unsigned, Cursor> cursors_;
  std::vector<Window> stacked_;
  std::unique_ptr<tray> tray_;
  static constexpr int paste_wait_ms = 1000;  // an owner that does not answer in time pastes nothing
  static constexpr int paste_poll_ms = 10;
  static constexpr long paste_max_bytes = 4 << 20;
  Window selection_window_ = 0;
  Atom clipboard_atom_ = x_none, targets_atom_ = x_none, text_atom_ = x_none, paste_property_ = x_none;
  Atom incr_atom_ = x_none;
  std::wstring owned_clipboard_, owned_primary_;
};

}  // namespace pls::gui::x11
