#include "server/console_link/shared_memory.h"

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "engine/logger.h"
#include "platform/folders.h"
#include "platform/ipc_name.h"
#include "platform/ranked_mutex.h"
#include "server/console_link/channel_records.h"
#include "server/console_link/link_holder.h"
#include "server/console_link/link_signal.h"

namespace pls {

namespace {

// The server tries again every few seconds while it has no link: why it has none is logged once, and
// again only after a link was made or the reason changed.
ranked_mutex refusal_mutex{lock_rank::shared_memory_refusal};
std::string last_refusal;

void log_once(const std::string& line) {
  std::lock_guard<ranked_mutex> lock(refusal_mutex);
  if (line == last_refusal) return;
  last_refusal = line;
  LOG(LOG_ERRORS, "%s", line.c_str());
}

void log_refusal(const std::string& why) {
  log_once("IPC: a shared object of the local console link is refused: " + why);
}

void forget_refusal() {
  std::lock_guard<ranked_mutex> lock(refusal_mutex);
  last_refusal.clear();
}

}  // namespace

shared_memory::shared_memory(bool is_server, bool service_mode) : is_server_(is_server), service_mode_(service_mode) {}

shared_memory::~shared_memory() {
  close();
  close_marker();
}

shared_memory::pair_names shared_memory::sc_names(bool global) {
  return global ? pair_names{"Global\\PlsLocalSC", "Global\\PlsLocalSCmut"} : pair_names{"PlsLocalSC", "PlsLocalSCmut"};
}

shared_memory::pair_names shared_memory::cs_names(bool global) {
  return global ? pair_names{"Global\\PlsLocalCS", "Global\\PlsLocalCSmut"} : pair_names{"PlsLocalCS", "PlsLocalCSmut"};
}

bool shared_memory::initialize() {
  const char* name = nullptr;
  if (is_server_ && service_mode_) {
    LOG(LOG_MAIN, "IPC: Initializing server in service mode");
    name = service_server_marker_name;
  } else if (is_server_) {
    LOG(LOG_MAIN, "IPC: Initializing server in console or daemon mode");
    name = server_marker_name;
  } else if (!service_mode_) {
    LOG(LOG_MAIN, "IPC: Initializing client");
    name = console_marker_name;
  } else {
    return false;
  }
  switch (marker_.create(name)) {
    case named_marker::result::created:
      if (is_server_) name_other_kind_of_holder();
      // A console's end says who holds it, so that the next one to try is told which program to close.
      if (!is_server_) marker_.write_note(console_holder_note(::getpid(), program_path()));
      return true;
    case named_marker::result::untrusted:
      refused_ = true;
      log_refusal(marker_.refusal());
      break;
    case named_marker::result::exists:
      if (is_server_) {
        // Another server of this account holds the link; this one tries again every few seconds, and
        // says so once for each holder it meets.
        std::string note;
        named_marker::read_note(name, note);
        link_holder holder = parse_link_holder_note(note);
        holder.service = service_mode_;
        log_once("IPC: no local console link: the link (" + link_namespace_text() + ") is held by " +
                 describe_link_holder(holder) +
                 "; this server takes it when that one stops, or gets a link of its own when started with another "
                 "PLS_IPC_NAMESPACE (plctl and the console then need the same value)");
        return false;
      }
      break;
    default: break;
  }
  LOG(LOG_ERRORS, "shared_memory::initialize() error");
  return false;
}

void shared_memory::name_other_kind_of_holder() {
  // The service's link and a console-mode server's have names of their own, so both servers get one; a
  // console opens the service's first, so while both run the other link reaches nobody new.
  const char* other = service_mode_ ? server_marker_name : service_server_marker_name;
  std::string note;
  if (!named_marker::read_note(other, note)) return;
  link_holder holder = parse_link_holder_note(note);
  holder.service = !service_mode_;
  const std::string where = link_namespace_text();
  if (service_mode_) {
    LOG(LOG_ERRORS,
        "IPC: %s also offers a local console link (%s); while both run, the console and plctl --local reach this "
        "service's link, not that server's",
        describe_link_holder(holder).c_str(), where.c_str());
  } else {
    LOG(LOG_ERRORS,
        "IPC: %s holds the service's local console link (%s); while it runs, the console and plctl --local reach "
        "that server, not this one: start this one with another PLS_IPC_NAMESPACE (plctl and the console then "
        "need the same value)",
        describe_link_holder(holder).c_str(), where.c_str());
  }
}

bool shared_memory::describe_holder(const std::string& note) { return marker_.write_note(note); }

int32_t shared_memory::create(uint32_t size) {
  close();
  refused_ = false;
  buffer_size_ = size;
  if (is_server_) {
    if (!open_pair(sc_, sc_names(service_mode_))) return -1;
    if (!open_pair(cs_, cs_names(service_mode_))) {
      close_pair(sc_);
      return -1;
    }
    forget_refusal();
    return 0;
  }
  // A console looks for a service's link first, then for a server in console or daemon mode; the second
  // pair must be the first one's kind. "Global\" objects that fail the owner check are passed over, so
  // that another account cannot keep a console from its own user's server by making them.
  bool global = open_pair(sc_, sc_names(true));
  if (!global) refused_ = false;
  if (!global && !open_pair(sc_, sc_names(false))) return -1;
  if (!open_pair(cs_, cs_names(global))) {
    close_pair(sc_);
    return -1;
  }
  return 0;
}

bool shared_memory::refuse(const std::string& why) {
  refused_ = true;
  log_refusal(why);
  return false;
}

bool shared_memory::open_pair(direction& d, pair_names names) {
  if (is_server_) {
    // Holding the server marker means no other server lives, so whatever still carries these names was
    // left by one that died: start from fresh objects. A console still attached to the old ones times out
    // and opens the new ones. Objects another account made (or opened up) are no dead server's: they are
    // left alone and the link is refused, as it is when a stale object cannot be removed.
    if (marker_.held()) {
      for (const char* name : {names.buffer, names.mutex}) {
        std::string why;
        if (!ipc_object_remove_stale(name, why)) return refuse(why);
      }
    }
    auto made = d.buffer.create(names.buffer, buffer_size_ + signal_area_size);
    if (made == shm_region::result::exists) made = d.buffer.open(names.buffer);
    if (made == shm_region::result::untrusted) return refuse(d.buffer.refusal());
    if (made != shm_region::result::ok || d.buffer.size() != buffer_size_ + signal_area_size) {
      d.buffer.close();
      LOG(LOG_ERRORS, "shared_memory::create() error");
      return false;
    }
    if (!d.mutex.create(names.mutex) && !d.mutex.open(names.mutex)) {
      d.buffer.close();
      if (!d.mutex.refusal().empty()) return refuse(d.mutex.refusal());
      LOG(LOG_ERRORS, "shared_memory::create() error");
      return false;
    }
    d.created = marker_.held();
  } else {
    auto opened = d.buffer.open(names.buffer);
    if (opened == shm_region::result::untrusted) return refuse(d.buffer.refusal());
    if (opened != shm_region::result::ok || d.buffer.size() < buffer_size_ + signal_area_size) {
      d.buffer.close();
      // No object at all is no failure: no server offers this link, which the caller says with its name.
      if (opened != shm_region::result::missing) LOG(LOG_ERRORS, "shared_memory::create() error");
      return false;
    }
    if (!d.mutex.open(names.mutex)) {
      d.buffer.close();
      if (!d.mutex.refusal().empty()) return refuse(d.mutex.refusal());
      LOG(LOG_ERRORS, "shared_memory::create() error");
      return false;
    }
  }
  d.names = names;
  return true;
}

void shared_memory::close_pair(direction& d) {
  d.mutex.close();
  d.buffer.close();
  if (d.created) {
    ipc_object_remove(d.names.buffer);
    ipc_object_remove(d.names.mutex);
  }
  d.created = false;
  d.names = {nullptr, nullptr};
}

void shared_memory::close() {
  close_pair(sc_);
  close_pair(cs_);
}

void shared_memory::close_marker() { marker_.close(); }

int32_t shared_memory::lock(direction& d) {
  switch (d.mutex.try_lock()) {
    case named_mutex::lock_result::acquired: return 0;
    case named_mutex::lock_result::busy: return busy;
    case named_mutex::lock_result::abandoned:
      // The other side died holding it: what it left may be half written, and the link counts as broken.
      d.mutex.unlock();
      return failed;
    case named_mutex::lock_result::failed: break;
  }
  return failed;
}

int32_t shared_memory::unlock(direction& d, int32_t result) { return d.mutex.unlock() ? result : failed; }

uint32_t* shared_memory::signal_of(direction& d) {
  if (!d.buffer.is_open()) return nullptr;
  return reinterpret_cast<uint32_t*>(d.buffer.data() + buffer_size_);
}

uint32_t* shared_memory::incoming_signal() { return signal_of(is_server_ ? cs_ : sc_); }

void shared_memory::raise_incoming() {
  if (uint32_t* word = incoming_signal()) link_signal_raise(word);
}

int32_t shared_memory::read_records(unsigned char* dest, size_t capacity) {
  direction& d = is_server_ ? cs_ : sc_;
  if (!d.buffer.is_open()) return failed;
  if (int32_t rc = lock(d); rc != 0) return rc;
  unsigned char* buffer = d.buffer.data();
  channel_walk walk = walk_channel_records(buffer, buffer_size_);
  size_t copied = copy_channel_payloads(buffer, walk.end, dest, capacity);
  // Everything taken is cleared, so a later, shorter batch is never followed by an old header; a corrupt
  // buffer is cleared whole, as nothing after the bad header can be trusted.
  std::memset(buffer, 0, walk.corrupt ? buffer_size_ : walk.end);
  return unlock(d, static_cast<int32_t>(copied));
}

int32_t shared_memory::write_records(const void* bytes, size_t size, bool wake_reader) {
  direction& d = is_server_ ? sc_ : cs_;
  if (!d.buffer.is_open()) return failed;
  if (size >= buffer_size_) return too_big;
  if (int32_t rc = lock(d); rc != 0) return rc;
  unsigned char* buffer = d.buffer.data();
  channel_walk walk = walk_channel_records(buffer, buffer_size_);
  // The reader stops at a bad header anyway; dropping what follows it keeps stale bytes from ever being
  // read as records behind the new ones.
  if (walk.corrupt) std::memset(buffer + walk.end, 0, buffer_size_ - walk.end);
  int32_t result = busy;
  if (buffer_size_ - walk.end > size) {
    std::memcpy(buffer + walk.end, bytes, size);
    result = static_cast<int32_t>(size);
  }
  result = unlock(d, result);
  // After the unlock: the woken reader finds the mutex free.
  if (result > 0 && wake_reader) link_signal_raise(signal_of(d));
  return result;
}

}  // namespace pls
