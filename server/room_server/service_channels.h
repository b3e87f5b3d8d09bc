#pragma once
#include <cstdint>
#include <map>
#include <string>

namespace pls {

class pls_connection;

// The named report channels of one room: programs that sit in the room as chat clients subscribe and get
// machine-readable reports (messages 50 and 51) over their ordinary client connection. Channel 0 serves
// the room's bots; channel 1 exists but nothing sends on it. Owned by the room's media state; the
// subscriber pointers are not owned (a connection unsubscribes when it leaves the room). Room server work
// thread only.
class service_channels {
 public:
  static constexpr uint64_t bot_channel = 0;
  static constexpr uint64_t user_channel = 1;
  static constexpr const char* bot_channel_name = "bot_service_channel";
  static constexpr const char* user_channel_name = "user_service_channel";
  // Field 0 of message 51.
  static constexpr uint8_t kind_event = 1, kind_notice = 2;
  // Notice codes to one bot.
  static constexpr uint32_t notice_password = 1, notice_entered = 2;

  service_channels();

  // False when no channel has the id; otherwise the connection is entered and told (message 50 {1, name}).
  bool subscribe(uint64_t channel, pls_connection& connection);
  // With `notify` the subscriber is told first (message 50 {0, name}). Unknown channel or cid: nothing.
  void unsubscribe(uint64_t channel, uint64_t cid, bool notify);
  // Message 51 {1, code, texts} to every bot-channel subscriber, framed once.
  void report_event(uint32_t code, const std::string& text1, const std::string& text2, const std::string& text3);
  // Message 51 {2, code, text} to one bot-channel subscriber.
  void notify_subscriber(uint32_t code, const std::string& text, uint64_t cid);

  size_t subscriber_count(uint64_t channel) const;

 private:
  struct channel {
    std::string name;
    std::map<uint64_t, pls_connection*> subscribers;
  };
  std::map<uint64_t, channel> channels_;
};

// True for a client that gets the bot channel: a bot of the first version that knows it.
bool uses_bot_channel(const pls_connection& connection);

}  // namespace pls
