#pragma once
// A session reference taken from the control client, released when it goes. Not copyable; lives on the
// thread that took it.
#include "console/client/session_info.h"

namespace pls {

class session_ref {
 public:
  explicit session_ref(session_info* s = nullptr) : s_(s) {}
  ~session_ref() {
    if (s_) s_->release();
  }
  session_ref(const session_ref&) = delete;
  session_ref& operator=(const session_ref&) = delete;
  // Where a call that hands out a reference puts it.
  session_info** out() { return &s_; }
  session_info* get() const { return s_; }
  session_info* operator->() const { return s_; }
  session_info& operator*() const { return *s_; }
  explicit operator bool() const { return s_ != nullptr; }

 private:
  session_info* s_;
};

}  // namespace pls
