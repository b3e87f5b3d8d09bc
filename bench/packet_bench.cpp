// Framing and parsing of client frames as the socket thread sees them (32 KB reads of a stream of
// frames), and serializing them. Each row runs a reference beside ours in the same run
// (bench/side_by_side.h): for framing and parsing, a plain walk over each read that checks the marker,
// reads the length and slices the fields where they lie (no copy; a frame cut by a read's end is joined
// in a buffer); for serializing, the same bytes appended to one string reserved at its full size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/side_by_side.h"
#include "engine/packet.h"
#include "engine/stream_framer.h"

namespace pls {

namespace {

constexpr char pl10[] = "PL10";
constexpr char plsl[] = "PLSL";
constexpr size_t read_size = 32768;

// A chat-like message: a small id field, the sender, and the text sized so the frame has `frame_size` bytes.
packet typical_message(size_t frame_size) {
  packet p(104);
  p.add_field(packet_field(0, uint32_t{7}));
  p.add_field(packet_field(1, "nickname"));
  size_t fixed = 8 + 5 + (4 + 4) + (4 + 8) + 4;  // frame header, id + flag, two fields, text length
  p.add_field(packet_field(2, std::string(frame_size > fixed ? frame_size - fixed : 1, 'm')));
  return p;
}

std::string stream_of(const packet& p, bool layout2, size_t min_bytes) {
  std::string frame = layout2 ? stream_framer::make_frame(pl10, 4, p.serialize_indexed())
                              : stream_framer::make_frame(plsl, 4, p.serialize());
  std::string stream;
  while (stream.size() < min_bytes) stream += frame;
  return stream;
}

struct counting_owner : pls_connection_proto {
  size_t packets = 0;
  void on_message(packet& message) override {
    benchmark::DoNotOptimize(message.fields.size());
    ++packets;
  }
};

uint32_t read_u32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);  // little-endian, as this machine
  return v;
}

// The reference framer: whole frames are sliced where they lie; a frame cut by the end of a read waits
// in `rest` for the next read. Every field is handed on as a view.
struct plain_framer {
  bool layout2;
  std::string rest;
  std::vector<std::string_view> fields;
  size_t packets = 0;

  void parse(const char* payload, size_t size) {
    fields.clear();
    size_t pos = layout2 ? 5 : 4;
    while (size - pos >= (layout2 ? 4u : 8u)) {
      if (!layout2) pos += 4;  // the field's index
      uint32_t length = read_u32(payload + pos);
      pos += 4;
      if (length > size - pos) break;
      fields.emplace_back(payload + pos, length);
      pos += length;
    }
    benchmark::DoNotOptimize(fields.data());
    ++packets;
  }
  // Cuts the whole frames of data; returns the bytes consumed.
  size_t cut(const char* data, size_t size) {
    size_t pos = 0;
    while (size - pos >= 8) {
      if (std::memcmp(data + pos, layout2 ? pl10 : plsl, 4) != 0) return size;  // not met in this stream
      uint32_t total = read_u32(data + pos + 4);
      if (total > size - pos) break;
      parse(data + pos + 8, total - 8);
      pos += total;
    }
    return pos;
  }
  void feed(const char* data, size_t size) {
    if (!rest.empty()) {
      rest.append(data, size);
      size_t used = cut(rest.data(), rest.size());
      rest.erase(0, used);
      return;
    }
    size_t used = cut(data, size);
    rest.assign(data + used, size - used);
  }
};

void feed_stream(benchmark::State& state, bool layout2) {
  packet p = typical_message(static_cast<size_t>(state.range(0)));
  std::string stream = stream_of(p, layout2, 1 << 20);
  counting_owner owner;
  stream_framer framer(&owner, layout2 ? pl10 : plsl, 4, layout2 ? 1 : 0);
  plain_framer plain{layout2, {}, {}, 0};
  auto feed_all = [&](auto& f) {
    for (size_t at = 0; at < stream.size(); at += read_size) {
      size_t n = std::min(read_size, stream.size() - at);
      f.feed(stream.data() + at, n);
    }
  };
  time_side_by_side(
      state, 1, [&] { feed_all(framer); }, [&] { feed_all(plain); });
  if (plain.packets != owner.packets) state.SkipWithError("the reference cut another number of frames");
}

void BM_frame_and_parse_layout2(benchmark::State& state) { feed_stream(state, true); }
void BM_frame_and_parse_layout1(benchmark::State& state) { feed_stream(state, false); }

// The message's fields by index, as a plain serializer would take them.
std::vector<std::pair<uint32_t, std::string>> fields_of(const packet& p) {
  std::vector<std::pair<uint32_t, std::string>> out;
  for (const auto& [index, f] : p.fields) out.emplace_back(static_cast<uint32_t>(index), f.value);
  return out;
}

void append_u32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }

void BM_serialize_layout2_frame(benchmark::State& state) {
  packet p = typical_message(static_cast<size_t>(state.range(0)));
  const auto fields = fields_of(p);
  std::string ours_frame, plain_frame;
  time_side_by_side(
      state, 64,
      [&] {
        ours_frame = stream_framer::make_frame(pl10, 4, p.serialize_indexed());
        benchmark::DoNotOptimize(ours_frame.data());
      },
      [&] {
        size_t total = 8 + 5;
        for (const auto& f : fields) total += 4 + f.second.size();
        std::string frame;
        frame.reserve(total);
        frame.append(pl10, 4);
        append_u32(frame, static_cast<uint32_t>(total));
        append_u32(frame, p.id);
        frame.push_back('\0');
        for (const auto& f : fields) {
          append_u32(frame, static_cast<uint32_t>(f.second.size()));
          frame += f.second;
        }
        plain_frame = std::move(frame);
        benchmark::DoNotOptimize(plain_frame.data());
      });
  if (ours_frame != plain_frame) state.SkipWithError("the reference wrote other bytes");
}

void BM_serialize_layout1(benchmark::State& state) {
  packet p = typical_message(static_cast<size_t>(state.range(0)));
  const auto fields = fields_of(p);
  std::string ours_wire, plain_wire;
  time_side_by_side(
      state, 64,
      [&] {
        ours_wire = p.serialize();
        benchmark::DoNotOptimize(ours_wire.data());
      },
      [&] {
        size_t total = 4;
        for (const auto& f : fields) total += 8 + f.second.size();
        std::string wire;
        wire.reserve(total);
        append_u32(wire, p.id);
        for (const auto& f : fields) {
          append_u32(wire, f.first);
          append_u32(wire, static_cast<uint32_t>(f.second.size()));
          wire += f.second;
        }
        plain_wire = std::move(wire);
        benchmark::DoNotOptimize(plain_wire.data());
      });
  if (ours_wire != plain_wire) state.SkipWithError("the reference wrote other bytes");
}

}  // namespace

BENCHMARK(BM_frame_and_parse_layout2)->Arg(60)->Arg(1024);
BENCHMARK(BM_frame_and_parse_layout1)->Arg(60)->Arg(1024);
BENCHMARK(BM_serialize_layout2_frame)->Arg(60)->Arg(1024);
BENCHMARK(BM_serialize_layout1)->Arg(60)->Arg(1024);

}  // namespace pls
