#pragma once
#include <string>

namespace pls {

// The control server's way to the local console (connection id 0): both calls only queue work for the
// link's own thread, so they may be called with the control server's main lock held.
class console_link {
 public:
  virtual ~console_link() = default;
  virtual void send_data(const std::string& packet) = 0;
  virtual void close_link() = 0;
};

}  // namespace pls
