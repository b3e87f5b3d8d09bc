/*
 * Keeps the subscribers of a room's two report channels and sends them channel messages. Both
 * channels are created in the constructor and never removed; subscribing and unsubscribing only
 * change their subscriber maps, keyed by cid. Those maps hold plain pointers, so a connection must
 * be unsubscribed before it is destroyed, or the next report would use a dangling pointer.
 */
#include "server/room_server/service_channels.h"

#include "engine/packet.h"
#include "server/room_server/pl10_catalogue.h"
#include "server/room_server/pls_connection.h"

namespace pls {

namespace {

packet channel_message(bool subscribed, const std::string& name) {
  packet p(MESSAGE_CHANNEL);
  p.add(0, static_cast<uint8_t>(subscribed ? 1 : 0));
  p.add(1, name);
  return p;
}

}  // namespace

service_channels::service_channels() {
  channels_[bot_channel].name = bot_channel_name;
  channels_[user_channel].name = user_channel_name;
}

bool service_channels::subscribe(uint64_t id, pls_connection& connection) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return false;
  // Assignment keeps one entry per cid: subscribing again replaces the pointer but still sends the
  // confirmation.
  it->second.subscribers[connection.cid] = &connection;
  connection.DeliverPacket(channel_message(true, it->second.name));
  return true;
}

void service_channels::unsubscribe(uint64_t id, uint64_t cid, bool notify) {
  auto it = channels_.find(id);
  if (it == channels_.end()) return;
  auto subscriber = it->second.subscribers.find(cid);
  if (subscriber == it->second.subscribers.end()) return;
  // Must come before the erase, which invalidates the iterator that leads to the connection.
  if (notify) subscriber->second->DeliverPacket(channel_message(false, it->second.name));
  it->second.subscribers.erase(subscriber);
}

void service_channels::report_event(uint32_t code, const std::string& text1, const std::string& text2,
                                    const std::string& text3) {
  const auto& subscribers = channels_[bot_channel].subscribers;
  // Without subscribers the packet is neither built nor framed, so reporting costs little in a
  // room without bots.
  if (subscribers.empty()) return;
  packet p(MESSAGE_CHANNEL_DATA);
  p.add(0, kind_event);
  p.add(1, code);
  p.add(2, text1);
  p.add(3, text2);
  p.add(4, text3);
  auto frame = pls_connection::shared_frame_of(p);
  for (const auto& [cid, connection] : subscribers) connection->DeliverFrame(frame);
}

void service_channels::notify_subscriber(uint32_t code, const std::string& text, uint64_t cid) {
  const auto& subscribers = channels_[bot_channel].subscribers;
  auto it = subscribers.find(cid);
  // A cid that never subscribed, or has already left, is skipped silently.
  if (it == subscribers.end()) return;
  packet p(MESSAGE_CHANNEL_DATA);
  p.add(0, kind_notice);
  p.add(1, code);
  p.add(2, text);
  it->second->DeliverPacket(std::move(p));
}

size_t service_channels::subscriber_count(uint64_t id) const {
  auto it = channels_.find(id);
  return it == channels_.end() ? 0 : it->second.subscribers.size();
}

bool uses_bot_channel(const pls_connection& connection) {
  // All three must hold: a bot, recent enough, and with its media pointer set, since the channels
  // live in the room's media state.
  return connection.client_kind == pls_connection::kind_bot && connection.client_version >= client_version_min &&
         connection.media != nullptr;
}

}  // namespace pls
