// Framing and parsing of client frames as the socket thread sees them (32 KB reads of a stream of
// frames), and serializing them, in bytes per second.
#include <benchmark/benchmark.h>

#include <string>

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

void feed_stream(benchmark::State& state, bool layout2) {
  packet p = typical_message(static_cast<size_t>(state.range(0)));
  std::string stream = stream_of(p, layout2, 1 << 20);
  counting_owner owner;
  stream_framer framer(&owner, layout2 ? pl10 : plsl, 4, layout2 ? 1 : 0);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += read_size) {
      size_t n = std::min(read_size, stream.size() - at);
      framer.feed(stream.data() + at, n);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * stream.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(owner.packets), benchmark::Counter::kIsRate);
}

void BM_frame_and_parse_layout2(benchmark::State& state) { feed_stream(state, true); }
void BM_frame_and_parse_layout1(benchmark::State& state) { feed_stream(state, false); }

void BM_serialize_layout2_frame(benchmark::State& state) {
  packet p = typical_message(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string frame = stream_framer::make_frame(pl10, 4, p.serialize_indexed());
    bytes += frame.size();
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_serialize_layout1(benchmark::State& state) {
  packet p = typical_message(static_cast<size_t>(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string wire = p.serialize();
    bytes += wire.size();
    benchmark::DoNotOptimize(wire.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

}  // namespace

BENCHMARK(BM_frame_and_parse_layout2)->Arg(60)->Arg(1024);
BENCHMARK(BM_frame_and_parse_layout1)->Arg(60)->Arg(1024);
BENCHMARK(BM_serialize_layout2_frame)->Arg(60)->Arg(1024);
BENCHMARK(BM_serialize_layout1)->Arg(60)->Arg(1024);

}  // namespace pls
