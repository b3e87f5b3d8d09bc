#include "tools/central_standin/central_standin.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "server/central/binary_stream.h"
#include "server/central/frame.h"
#include "server/central/sealed_body.h"
#include "server/central/snac.h"
#include "server/central/tlv.h"

namespace pls {

namespace {

std::string hex_of(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string bn_to_mpi(const BIGNUM* n) {
  std::string out(static_cast<size_t>(BN_bn2mpi(n, nullptr)), '\0');
  BN_bn2mpi(n, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

int listen_on(uint16_t port, uint16_t& bound, int backlog = 16) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

std::string lower_ascii(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return text;
}

}  // namespace

struct central_standin::connection {
  int fd = -1;
  bool bos = false;
  int stage = 1;
  bool user_login = false;
  frame_reader reader;
  uint16_t sequence = 1;
  sealed_cipher cipher;
  bool keyed = false;
  std::string key;
  BIGNUM* p = nullptr;
  BIGNUM* own_private = nullptr;
  uint32_t session_id = 0;
  std::string room;  // the room signed on over this connection
  bool closed = false;

  ~connection() {
    BN_free(p);
    BN_clear_free(own_private);
    if (fd >= 0) ::close(fd);
  }
};

central_standin::central_standin(central_standin_script script) : script_(std::move(script)) {
  std::set<std::string> refused;
  for (const auto& nick : script_.refused_nicks) refused.insert(lower_ascii(nick));
  script_.refused_nicks = std::move(refused);
}

central_standin::~central_standin() { stop(); }

bool central_standin::start() {
  if (pipe(wake_) != 0) return false;
  fcntl(wake_[0], F_SETFL, O_NONBLOCK);
  bos_listener_ = listen_on(script_.bos_port, bos_port_);
  auth_port_ = script_.auth_port;
  if (bos_listener_ < 0 || !open_auth_listener()) return false;
  if (script_.close_stage == 0) {
    close(auth_listener_);
    auth_listener_ = -1;
    refusing_ = want_refusing_ = true;
  }
  thread_ = std::thread([this] { run(); });
  return true;
}

bool central_standin::open_auth_listener() {
  if (script_.silent_stage != 0) {
    auth_listener_ = listen_on(auth_port_, auth_port_);
    return auth_listener_ >= 0;
  }
  // Silent in stage 0: a listener whose accept queue is full and never served, so that the kernel
  // drops further connection requests and the room's connect stays pending.
  auth_listener_ = listen_on(auth_port_, auth_port_, 0);
  if (auth_listener_ < 0) return false;
  filler_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(auth_port_);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (filler_ < 0 || ::connect(filler_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  add_log("silent in stage 0");
  return true;
}

void central_standin::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ && !thread_.joinable()) return;
    stopping_ = true;
  }
  if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  connections_.clear();
  for (int* fd : {&auth_listener_, &bos_listener_, &wake_[0], &wake_[1], &filler_}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void central_standin::set_refusing(bool refusing) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    want_refusing_ = refusing;
    // Applied here so that a connect right after this call already sees it.
    if (refusing && auth_listener_ >= 0) {
      close(auth_listener_);
      auth_listener_ = -1;
    } else if (!refusing && auth_listener_ < 0) {
      open_auth_listener();
    }
    refusing_ = refusing;
  }
  (void)!write(wake_[1], "x", 1);
}

void central_standin::set_nick_refused(const std::string& nick, bool refused) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (refused) {
    script_.refused_nicks.insert(lower_ascii(nick));
  } else {
    script_.refused_nicks.erase(lower_ascii(nick));
  }
}

void central_standin::set_silent_stage(int stage) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.silent_stage = stage;
}

void central_standin::set_close_stage(int stage) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_.close_stage = stage;
}

bool central_standin::silent(int stage) const { return script_.silent_stage == stage; }
bool central_standin::closing(int stage) const { return script_.close_stage == stage; }

void central_standin::add_log(const std::string& line) {
  log_.push_back(line);
  changed_.notify_all();
}

std::vector<std::string> central_standin::log() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

bool central_standin::wait_for_log(const std::string& needle, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto& l : log_)
      if (l.find(needle) != std::string::npos) return true;
    return false;
  });
}

std::vector<standin_request> central_standin::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool central_standin::wait_for_request(uint16_t family, uint16_t subtype, standin_request* out, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    for (const auto& r : requests_) {
      if (r.family == family && r.subtype == subtype) {
        if (out) *out = r;
        return true;
      }
    }
    return false;
  });
}

bool central_standin::wait_for_requests(size_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return requests_.size() >= count; });
}

void central_standin::clear_requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.clear();
}

size_t central_standin::authorized_count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& c : connections_)
    if (c->bos && c->stage == 6 && !c->closed) ++n;
  return n;
}

// ---- the poll loop ----

void central_standin::run() {
  std::vector<pollfd> fds;
  std::vector<connection*> order;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      for (auto it = connections_.begin(); it != connections_.end();)
        it = (*it)->closed ? connections_.erase(it) : it + 1;
      fds.clear();
      order.clear();
      fds.push_back({wake_[0], POLLIN, 0});
      fds.push_back({auth_listener_, POLLIN, 0});
      fds.push_back({bos_listener_, POLLIN, 0});
      for (auto& c : connections_) {
        fds.push_back({c->fd, POLLIN, 0});
        order.push_back(c.get());
      }
    }
    poll(fds.data(), fds.size(), 200);
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    char drain[64];
    while (read(wake_[0], drain, sizeof drain) > 0) {
    }
    if ((fds[1].revents & POLLIN) && fds[1].fd == auth_listener_ && auth_listener_ >= 0 && filler_ < 0)
      accept_on(auth_listener_, false);
    if (fds[2].revents & POLLIN) accept_on(bos_listener_, true);
    for (size_t i = 0; i < order.size(); ++i) {
      if (fds[i + 3].revents && !order[i]->closed) on_readable(*order[i]);
    }
  }
}

void central_standin::accept_on(int listener, bool bos) {
  int fd = accept(listener, nullptr, nullptr);
  if (fd < 0) return;
  auto c = std::make_unique<connection>();
  c->fd = fd;
  c->bos = bos;
  c->stage = bos ? 4 : 1;
  connection& conn = *c;
  connections_.push_back(std::move(c));
  add_log(bos ? "accept bos" : "accept auth");
  if (closing(conn.stage)) {
    add_log("close in stage " + std::to_string(conn.stage));
    return close_connection(conn);
  }
  if (silent(conn.stage)) return add_log("silent in stage " + std::to_string(conn.stage));
  if (bos) {
    send_frame(conn, channel_login, u32_le(1));
    return;
  }
  // The key offer: [u32][str16 p][str16 g][str16 our public value].
  BN_CTX* ctx = BN_CTX_new();
  conn.p = script_.offer_prime_hex.empty() ? BN_get_rfc3526_prime_2048(nullptr) : nullptr;
  if (!conn.p) BN_hex2bn(&conn.p, script_.offer_prime_hex.c_str());
  BIGNUM* g = BN_new();
  BN_set_word(g, 2);
  conn.own_private = BN_new();
  BN_rand(conn.own_private, BN_num_bits(conn.p) - 1, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
  BIGNUM* pub = BN_new();
  BN_mod_exp(pub, g, conn.own_private, conn.p, ctx);
  binary_stream offer;
  offer.write_u32(0);
  std::string p_mpi = bn_to_mpi(conn.p);
  if (script_.malformed_offer) p_mpi[3] = static_cast<char>(p_mpi[3] + 1);
  offer.write_string16(p_mpi);
  offer.write_string16(bn_to_mpi(g));
  offer.write_string16(bn_to_mpi(pub));
  BN_free(g);
  BN_free(pub);
  BN_CTX_free(ctx);
  send_frame(conn, channel_login, offer.bytes);
  add_log("key offer sent");
}

void central_standin::on_readable(connection& c) {
  char buffer[65536];
  ssize_t n = recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
    add_log(std::string("peer closed ") + (c.bos ? "bos" : "auth") + " in stage " + std::to_string(c.stage));
    return close_connection(c);
  }
  if (n < 0) return;
  c.reader.append(std::string(buffer, static_cast<size_t>(n)));
  c.reader.run([&](const frame_view& f) {
    if (c.closed) return;
    if (f.channel == channel_login) {
      binary_stream p(f.payload);
      add_log("login frame seq=" + std::to_string(f.sequence) + " command=" + std::to_string(p.read_u32_le()));
    }
    handle_frame(c, f.channel, f.payload);
  });
}

void central_standin::close_connection(connection& c) {
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
  c.closed = true;
}

void central_standin::send_frame(connection& c, uint8_t channel, const std::string& payload) {
  std::string bytes = make_frame(channel, c.sequence++, payload);
  size_t sent = 0;
  while (sent < bytes.size() && c.fd >= 0) {
    ssize_t n = ::send(c.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      return;
    }
    sent += static_cast<size_t>(n);
  }
}

void central_standin::send_snac(connection& c, uint8_t channel, uint16_t family, uint16_t subtype,
                                const std::string& body) {
  send_frame(c, channel, make_snac(family, subtype, body));
}

void central_standin::handle_frame(connection& c, uint8_t channel, const std::string& payload) {
  if (channel == channel_login) {
    if (c.bos) return handle_bos_login(c, payload);
    return handle_login(c, payload);
  }
  binary_stream s(payload);
  snac_header h = read_snac_header(s);
  if (channel == channel_data && h.family == 33 && h.subtype == 33) return handle_envelope(c, s.read_rest());
  standin_request r{channel, h.family, h.subtype, s.read_rest(), false};
  handle_request(c, r);
}

void central_standin::handle_login(connection& c, const std::string& payload) {
  binary_stream s(payload);
  uint32_t command = s.read_u32_le();
  if (command == 776 && c.stage == 1) {
    // The room's public value: compute the secret as the room does, unpadded, with the short-secret fill.
    std::string mpi = s.read_string16();
    BIGNUM* peer = BN_mpi2bn(reinterpret_cast<const unsigned char*>(mpi.data()), static_cast<int>(mpi.size()), nullptr);
    if (!peer) return add_log("key reply does not parse");
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* secret = BN_new();
    BN_mod_exp(secret, peer, c.own_private, c.p, ctx);
    size_t size = static_cast<size_t>(BN_num_bytes(c.p));
    std::vector<uint8_t> buffer(size < 32 ? 32 : size, 0);
    size_t length = static_cast<size_t>(BN_bn2bin(secret, buffer.data()));
    for (size_t k = length; k < size; ++k) buffer[k] = static_cast<uint8_t>(buffer[size - k] + 1);
    c.key.assign(reinterpret_cast<const char*>(buffer.data()), 32);
    c.cipher.set_key(buffer.data());
    c.keyed = true;
    BN_free(peer);
    BN_clear_free(secret);
    BN_CTX_free(ctx);
    add_log("key reply received");
    return;
  }
  if ((command == 6 || command == 7) && c.keyed) {
    std::string plain;
    if (!c.cipher.unseal(s, plain)) return add_log("login does not unseal");
    c.stage = 2;
    if (command == 6) return handle_room_login(c, plain);
    return handle_user_login(c, plain);
  }
  add_log("unexpected login frame command " + std::to_string(command));
}

void central_standin::handle_room_login(connection& c, const std::string& plain) {
  // Check order and content of the sealed TLVs.
  binary_stream list(plain);
  std::vector<uint16_t> order;
  tlv_map tlvs;
  while (list.available() > 0) {
    tlv_item item;
    read_tlv(list, item);
    order.push_back(item.type);
    tlvs.put(item);
  }
  std::string types;
  for (uint16_t t : order) types += (types.empty() ? "" : ",") + std::to_string(t);
  std::string name = tlvs.value(1).bytes;
  std::string password = tlvs.value(2).bytes;
  binary_stream record = tlvs.value(34);
  std::string rec_name = record.read_string16();
  std::string rec_password = record.read_string16();
  uint8_t major = record.read_u8();
  uint8_t minor = record.read_u8();
  uint16_t build = record.read_u16_le();
  binary_stream id = tlvs.value(48);
  char id_text[64];
  uint32_t w[4];
  for (auto& word : w) word = id.read_u32_le();
  std::snprintf(id_text, sizeof id_text, "%08X%08X%08X%08X", w[0], w[1], w[2], w[3]);
  bool ip_request = tlvs.value(32).bytes == "c";
  add_log("login room=" + name + " tlvs=" + types + " client=" + tlvs.value(3).bytes + " lang=" + tlvs.value(5).bytes +
          " country=" + tlvs.value(6).bytes + " version=" + std::to_string(tlvs.value(7).read_u16_le()) + "." +
          std::to_string(tlvs.value(8).read_u16_le()) + "." + std::to_string(tlvs.value(9).read_u16_le()) +
          " kind=" + tlvs.value(32).bytes + " record=" + rec_name + "/" + std::to_string(major) + "." +
          std::to_string(minor) + "." + std::to_string(build) + " server_id=" + id_text +
          " port=" + std::to_string(tlvs.value(35).read_u16_le()));
  bool order_ok = types == "1,2,3,5,6,7,8,9,32,34,48,35";
  bool credentials_ok = (script_.any_room || (name == script_.room_name && password == script_.password)) &&
                        !name.empty() && rec_name == name && rec_password == password;
  add_log(std::string("login check ") + (order_ok ? "order ok" : "order wrong") +
          (credentials_ok ? " credentials ok" : " credentials wrong"));
  if (closing(2)) {
    add_log("close in stage 2");
    return close_connection(c);
  }
  if (silent(2)) return add_log("silent in stage 2");

  binary_stream answer;
  if (ip_request) {
    write_tlv(answer, 1, u16_le(1));
    write_tlv(answer, 2, script_.server_ip_answer);
  } else if (!order_ok || !credentials_ok || script_.refuse_reason != 0) {
    write_tlv(answer, 1, u16_le(0));
    write_tlv(answer, 16, u16_le(script_.refuse_reason ? script_.refuse_reason : 5));
    write_tlv(answer, 17, u16_le(0));
    add_log("login refused");
  } else {
    uint8_t raw[16];
    RAND_bytes(raw, sizeof raw);
    std::string cookie(reinterpret_cast<char*>(raw), sizeof raw);
    cookies_[cookie] = issued_cookie{c.key, name};
    write_tlv(answer, 1, u16_le(1));
    write_tlv(answer, 2, script_.bos_address.empty() ? "127.0.0.1:" + std::to_string(bos_port_) : script_.bos_address);
    write_tlv(answer, 3, cookie);
    write_tlv(answer, 65, u32_le(script_.user_limit));
    binary_stream owners;
    for (const auto& o : script_.owners) owners.write_string16(o);
    owners.write_string16("");
    write_tlv(answer, 67, owners.bytes);
    for (int i = 0; i < 4; ++i) write_tlv(answer, static_cast<uint16_t>(96 + i), u32_le(script_.auth_values[i]));
    add_log("login accepted");
  }
  std::string sealed;
  c.cipher.seal(answer.bytes, sealed);
  send_snac(c, channel_data, 33, 34, sealed);
}

void central_standin::handle_user_login(connection& c, const std::string& plain) {
  c.user_login = true;
  binary_stream list(plain);
  tlv_map tlvs;
  read_tlv_map(list, tlvs);
  std::string name = tlvs.value(1).bytes;
  std::string password = tlvs.value(2).bytes;
  uint32_t result = 0;
  if (script_.registration) {
    // The record: six texts (name, password, -, e-mail, homepage, description), the room flags, the
    // location code.
    binary_stream record(tlvs.value(34).bytes);
    std::string texts[6];
    for (auto& t : texts) t = record.read_string16();
    uint32_t flags = record.read_u32_le();
    std::string location = record.read_string16();
    result = script_.registration_refusal ? script_.registration_refusal : script_.taken_names.count(name) ? 2 : 1;
    if (result == 1) script_.taken_names.insert(name);
    add_log("register room=" + name + " email=" + texts[3] + " homepage=" + texts[4] + " description=" + texts[5] +
            " flags=" + std::to_string(flags) + " location=" + location + " result=" + std::to_string(result));
  } else {
    auto it = script_.users.find(name);
    result = it == script_.users.end() ? 2 : it->second == password ? 1 : 3;
    add_log("user login " + name + " result=" + std::to_string(result));
  }
  if (closing(2)) return close_connection(c);
  if (silent(2)) return;
  binary_stream answer;
  write_tlv(answer, 1, u32_le(result));
  write_tlv(answer, 2, u32_le(0));
  binary_stream v;
  v.write_u32_le(4242);
  v.write_string16("x");
  write_tlv(answer, 48, v.bytes);
  std::string sealed;
  c.cipher.seal(answer.bytes, sealed);
  send_snac(c, channel_data, 34, 1, sealed);
}

void central_standin::handle_bos_login(connection& c, const std::string& payload) {
  binary_stream s(payload);
  uint32_t command = s.read_u32_le();
  tlv_map tlvs;
  read_tlv_map(s, tlvs);
  auto issued = cookies_.find(tlvs.value(6).bytes);
  bool ok = command == 5 && issued != cookies_.end();
  add_log(std::string("bos login ") + (ok ? "cookie ok" : "cookie wrong"));
  if (!ok) return close_connection(c);
  // The room keeps the key agreed with the authorizer; the cookie tells which one.
  c.key = issued->second.key;
  c.room = issued->second.room;
  c.cipher.set_key(reinterpret_cast<const uint8_t*>(c.key.data()));
  c.keyed = true;
  c.session_id = script_.session_id;
  c.stage = 5;
  if (closing(5)) {
    add_log("close in stage 5");
    return close_connection(c);
  }
  if (silent(5)) return add_log("silent in stage 5");
  send_snac(c, channel_data, 6, 18, u32_le(c.session_id));
  c.stage = 6;
  binary_stream auth;
  auth.write_u32_le(0);
  auth.write_u32_le(0);
  auth.write_u32_le(script_.profile_hash);
  send_snac(c, channel_data, 1, 1, auth.bytes);
  add_log("authorized");
}

void central_standin::handle_envelope(connection& c, const std::string& body) {
  binary_stream s(body);
  std::string plain;
  if (!c.keyed || !c.cipher.unseal(s, plain)) return add_log("envelope does not unseal");
  binary_stream env(plain);
  uint32_t session_id = env.read_u32_le();
  std::string frames = env.read_string16();
  add_log("envelope session=" + std::to_string(session_id) + " bytes=" + std::to_string(frames.size()));
  if (session_id != c.session_id) add_log("envelope with wrong session id");
  frame_reader inner;
  inner.append(frames);
  inner.run([&](const frame_view& f) {
    binary_stream p(f.payload);
    snac_header h = read_snac_header(p);
    standin_request r{f.channel, h.family, h.subtype, p.read_rest(), true};
    add_log("inner frame seq=" + std::to_string(f.sequence));
    handle_request(c, r);
  });
  if (inner.buffered() != 0) add_log("envelope with a cut frame");
}

std::string central_standin::profile_body(uint16_t version, uint32_t hash, const std::string& room) {
  binary_stream b;
  b.write_u16_le(version);
  b.write_string16(room);
  for (const char* t : {"ignored", "t2", "admin@example.org", "http://example.org/", "a comment"}) b.write_string16(t);
  b.write_u32_le(0x15);
  b.write_string16("de");
  b.write_u32_le(hash);
  return b.bytes;
}

std::string central_standin::user_record_body(const std::string& nick, uint32_t cid_low, uint32_t cid_high,
                                              bool valid) {
  binary_stream b;
  b.write_string16(nick);
  b.write_u32_le(101);
  b.write_u32_le(cid_low);
  b.write_u32_le(cid_high);
  b.write_u8(valid ? 1 : 0);
  b.write_string16("US");
  b.write_u32_le(106);
  b.write_u8(7);
  for (uint32_t i = 8; i <= 19; ++i) b.write_u32_le(100 + i);
  b.write_u8('W');
  b.write_u16_le(10);
  b.write_u16_le(2);
  b.write_u16_le(345);
  b.write_u32_le(120);
  // Two entries with items (one with a repeated item) and one without.
  b.write_u32_le(3);
  b.write_u32_le(9);
  b.write_u32_le(2);
  b.write_u32_le(5);
  b.write_u32_le(1);
  b.write_u32_le(4);
  b.write_u32_le(0);
  b.write_u32_le(2);
  b.write_u32_le(3);
  b.write_u32_le(3);
  b.write_u32_le(3);
  b.write_u32_le(1);
  return b.bytes;
}

std::string central_standin::plain_user_record_body(const std::string& nick, uint32_t cid_low, uint32_t cid_high,
                                                    bool valid) {
  binary_stream b;
  b.write_string16(nick);
  b.write_u32_le(0);
  b.write_u32_le(cid_low);
  b.write_u32_le(cid_high);
  b.write_u8(valid ? 1 : 0);
  b.write_string16("us");
  b.write_u32_le(0);
  b.write_u8(0);
  b.write_u32_le(25);  // the age is the low byte of the first value
  for (uint32_t i = 9; i <= 19; ++i) b.write_u32_le(0);
  b.write_u8('W');
  b.write_u16_le(1);
  b.write_u16_le(0);
  b.write_u16_le(0);
  b.write_u32_le(0);
  b.write_u32_le(0);  // no sticker sets
  return b.bytes;
}

void central_standin::handle_request(connection& c, const standin_request& r) {
  requests_.push_back(r);
  add_log("request " + std::to_string(r.channel) + ":" + std::to_string(r.family) + "," + std::to_string(r.subtype) +
          " " + hex_of(r.body));
  binary_stream body(r.body);
  uint32_t key = (uint32_t(r.family) << 16) | r.subtype;
  auto is = [key](uint16_t f, uint16_t s) { return key == ((uint32_t(f) << 16) | s); };
  if (r.channel == channel_data2) {
    // User info (account change): answered with result 0 on the same channel.
    if (is(3, 3)) send_snac(c, channel_data2, 3, 4, u32_le(0));
    return;
  }
  if (is(6, 9)) {
    if (silent(6) || silent(c.stage)) return add_log("silent in stage " + std::to_string(c.stage));
    if (closing(6)) return close_connection(c);
    return send_snac(c, channel_data, 6, 10, "");
  }
  if (is(2, 3)) return send_snac(c, channel_data, 2, 4, profile_body(2, script_.profile_hash, c.room));
  if (is(2, 1)) {
    binary_stream t;
    write_tlv(t, 1, u32_le(0));
    write_tlv(t, 2, u32_le(0));
    return send_snac(c, channel_data, 2, 2, t.bytes);
  }
  if (is(6, 17)) {
    std::string nick = body.read_string16();
    body.read_u32_le();
    uint32_t low = body.read_u32_le();
    uint32_t high = body.read_u32_le();
    bool valid = script_.refused_nicks.count(lower_ascii(nick)) == 0;
    add_log("user check " + nick + (valid ? " accepted" : " refused"));
    return send_snac(c, channel_data, 6, 17,
                     script_.plain_user_answers ? plain_user_record_body(nick, low, high, valid)
                                                : user_record_body(nick, low, high, valid));
  }
  if (is(3, 22)) {
    uint32_t revision = body.read_u32_le();
    if (revision != script_.oplist_revision) {
      // The op list in two parts, as the service sends long lists.
      uint32_t total = static_cast<uint32_t>(script_.oplist.size());
      uint32_t first_part = total / 2 + (total % 2);
      for (uint32_t first = 0; first < total; first += first_part) {
        uint32_t count = std::min(first_part, total - first);
        binary_stream b;
        b.write_u16_le(1);
        b.write_u32_le(first);
        b.write_u32_le(count);
        b.write_u32_le(total);
        for (uint32_t i = first; i < first + count; ++i) {
          binary_stream rec;
          rec.write_u32_le(i);
          rec.write_string16(script_.oplist[i].first);
          rec.write_u32_le(script_.oplist[i].second);
          b.write_string16(rec.bytes);
        }
        send_snac(c, channel_data, 3, 7, b.bytes);
      }
    }
    return send_snac(c, channel_data, 3, 23, u32_le(script_.oplist_revision));
  }
  if (is(3, 1) || is(3, 3)) {
    body.read_u16_le();
    std::string nick = body.read_string16();
    uint32_t role = body.read_u32_le();
    // An addition of a nick the service knows no user of comes back with code 0 (the room then undoes
    // it); every other change is confirmed with 1. Only nicks named as refused are unknown here.
    bool unknown = r.subtype == 1 && script_.refused_nicks.count(lower_ascii(nick)) != 0;
    binary_stream b;
    b.write_u16_le(1);
    b.write_u32_le(unknown ? 0 : 1);
    b.write_string16(nick);
    b.write_u32_le(role);
    send_snac(c, channel_data, 3, 9, b.bytes);
    return send_snac(c, channel_data, 3, 23, u32_le(++script_.oplist_revision));
  }
  if (is(4, 5)) return send_snac(c, channel_data, 4, 6, "");
  if (is(8, 6)) {
    uint32_t hash = body.read_u32_le();
    std::string ext = body.read_string16();
    binary_stream a;
    a.write_u32_le(hash);
    a.write_string16(ext);
    a.write_u8(1);
    a.write_string16("part-one");
    send_snac(c, channel_data, 8, 7, a.bytes);
    binary_stream b;
    b.write_u32_le(hash);
    b.write_string16(ext);
    b.write_u8(2);
    b.write_u8(3);
    b.write_u8(4);
    b.write_string16("image-bytes");
    return send_snac(c, channel_data, 8, 8, b.bytes);
  }
  // (6,5), (6,6), (4,1), (6,72) and anything else: recorded only.
}

template <typename F>
void central_standin::for_authorized(F f) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_)
    if (c->bos && c->stage == 6 && !c->closed) f(*c);
}

void central_standin::push_snac(uint8_t channel, uint16_t family, uint16_t subtype, const std::string& body) {
  for_authorized([&](connection& c) { send_snac(c, channel, family, subtype, body); });
}

void central_standin::push_sealed_frame(uint8_t channel, const std::string& payload) {
  for_authorized([&](connection& c) {
    std::string inner = make_frame(channel, c.sequence++, payload);
    std::string sealed;
    c.cipher.seal(inner, sealed);
    send_snac(c, channel_data, 6, 121, sealed);
  });
}

void central_standin::push_raw(const std::string& bytes) {
  for_authorized([&](connection& c) {
    if (c.fd >= 0) (void)!::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  });
}

void central_standin::push_disconnect(const std::string& reason) {
  binary_stream b;
  b.write_string16(reason);
  push_snac(channel_data, 6, 4, b.bytes);
}

void central_standin::push_version(uint8_t major, uint8_t minor, uint16_t build) {
  binary_stream b;
  b.write_u8(major);
  b.write_u8(minor);
  b.write_u8(0);
  b.write_u16_le(build);
  push_snac(channel_data, 6, 7, b.bytes);
}

void central_standin::push_profile(uint16_t subtype) {
  uint32_t hash;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hash = script_.profile_hash;
  }
  push_snac(channel_data, 2, subtype, profile_body(2, hash));
}

void central_standin::push_oplist_revision(uint32_t revision) { push_snac(channel_data, 3, 23, u32_le(revision)); }

void central_standin::push_user_record(const std::string& nick, uint32_t cid_low, uint32_t cid_high) {
  push_snac(channel_data, 6, 17, user_record_body(nick, cid_low, cid_high));
}

void central_standin::push_gift_image(uint32_t hash, const std::string& extension, const std::string& image) {
  binary_stream a;
  a.write_u32_le(hash);
  a.write_string16(extension);
  a.write_u8(1);
  a.write_string16("");
  push_snac(channel_data, 8, 7, a.bytes);
  binary_stream b;
  b.write_u32_le(hash);
  b.write_string16(extension);
  b.write_u8(1);
  b.write_u8(1);
  b.write_u8(1);
  b.write_string16(image);
  push_snac(channel_data, 8, 8, b.bytes);
}

}  // namespace pls
