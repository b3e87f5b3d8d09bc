#pragma once
// Loading the legacy provider that the saved-session store's cipher needs, and the first fetch of a cipher
// from it, give the provider a library context of its own that OpenSSL's clean-up at exit leaves behind.
// Targets that reach the store do that once before the first input, with the leak check looking away for
// that one-time state only; everything made after it is still checked.
#include <cstdlib>

#include "console/client/crypto_context.h"
#include "console/client/session_store.h"
#include "console/client/store_key.h"

#if defined(__SANITIZE_ADDRESS__)
#define PLS_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLS_LEAK_CHECK 1
#endif
#endif
#ifdef PLS_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace pls {

inline void load_store_cipher_provider() {
#ifdef PLS_LEAK_CHECK
  __lsan::ScopedDisabler not_checked;
#endif
  crypto_context first;
  if (!set_up_store_cipher(first, default_store_key_text)) std::abort();
}

}  // namespace pls
