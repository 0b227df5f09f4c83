// NAL cutting throughput on an H.264-like stream fed in 64 KiB reads: target at least 1 GB/s on one
// core. Also the flush path (no start codes at all) and the cost of a frame event's JSON payload.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "android/scrcpy/frame_payload.hpp"
#include "android/scrcpy/nal_cutter.hpp"
#include "android/scrcpy/stream_reader.hpp"

namespace tessavo::android::scrcpy {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Encoder-like payload: uniform random bytes, with an emulation-prevention 03 after every two zero
// bytes, as an encoder writes it, so that no start code appears inside a unit.
void append_payload(Bytes& out, std::size_t size, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255);
  int zeros = 0;
  for (std::size_t i = 0; i < size; ++i) {
    auto value = static_cast<std::uint8_t>(byte(random));
    if (zeros == 2 && value <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(value);
    zeros = value == 0 ? zeros + 1 : 0;
  }
}

void append_unit(Bytes& out, std::uint8_t header, std::size_t size, std::mt19937& random) {
  out.insert(out.end(), {0, 0, 0, 1, header});
  append_payload(out, size, random);
}

// About 64 MiB: groups of one IDR picture (SPS, PPS and a 50-200 KiB slice) and 59 P slices of
// 2-20 KiB.
const Bytes& h264_stream() {
  static const Bytes stream = [] {
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> idr(50 * 1024, 200 * 1024);
    std::uniform_int_distribution<std::size_t> p_slice(2 * 1024, 20 * 1024);
    Bytes out;
    out.reserve(70u << 20);
    while (out.size() < (64u << 20)) {
      append_unit(out, 0x67, 12, random);
      append_unit(out, 0x68, 4, random);
      append_unit(out, 0x65, idr(random), random);
      for (int i = 0; i < 59; ++i) append_unit(out, 0x41, p_slice(random), random);
    }
    return out;
  }();
  return stream;
}

void cut_in_reads(benchmark::State& state, const Bytes& stream) {
  std::size_t pieces = 0;
  const PieceHandler count = [&](PieceKind, std::span<const std::uint8_t> piece) {
    pieces += 1;
    benchmark::DoNotOptimize(piece.data());
  };
  for (auto _ : state) {
    NalCutter cutter;
    for (std::size_t at = 0; at < stream.size(); at += kReadBufferSize) {
      const std::size_t n = std::min(kReadBufferSize, stream.size() - at);
      cutter.feed(std::span<const std::uint8_t>(stream.data() + at, n), count);
    }
    benchmark::DoNotOptimize(cutter.pending().size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["pieces"] = static_cast<double>(pieces) / static_cast<double>(state.iterations());
}

void BM_CutH264Stream(benchmark::State& state) {
  cut_in_reads(state, h264_stream());
}
BENCHMARK(BM_CutH264Stream)->Unit(benchmark::kMillisecond);

void BM_CutWithoutStartCodes(benchmark::State& state) {
  static const Bytes stream = [] {
    Bytes out;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(2, 255);
    for (std::size_t i = 0; i < (64u << 20); ++i) out.push_back(static_cast<std::uint8_t>(byte(random)));
    return out;
  }();
  cut_in_reads(state, stream);
}
BENCHMARK(BM_CutWithoutStartCodes)->Unit(benchmark::kMillisecond);

// The `scrcpy-frame` payload of a P slice (10 KiB) and of a large IDR slice (1 MiB), built into the
// stream's reused payload.
void BM_FramePayload(benchmark::State& state) {
  std::mt19937 random(3);
  Bytes unit;
  append_unit(unit, 0x41, static_cast<std::size_t>(state.range(0)), random);
  FramePayload payload;
  std::uint64_t timestamp = 0;
  for (auto _ : state) benchmark::DoNotOptimize(&payload.fill(unit, timestamp++));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * unit.size()));
}
BENCHMARK(BM_FramePayload)->Arg(10 * 1024)->Arg(1024 * 1024);

}  // namespace
}  // namespace tessavo::android::scrcpy

BENCHMARK_MAIN();
