// QR search and decode of one frame as videos give them: 1080 pixels wide, one grey byte per pixel.
// Every frame of a video is searched in full, and most hold no code at all, so both cases count.
#include <benchmark/benchmark.h>

#include "qr/qr_codes.hpp"
#include "support/qr_frame_set.hpp"
#include "support/qr_frames.hpp"

namespace {

using lumo::test::Background;
using lumo::test::qr_frame;

constexpr std::uint32_t WIDTH = 1080;
constexpr std::uint32_t HEIGHT = 608;  // a 16:9 video scaled to 1080 wide

void decode_frame(benchmark::State& state, const lumo::test::GreyFrame& frame, std::size_t expected) {
    for (auto _ : state) {
        auto texts = lumo::decode_qr_texts(frame.pixels, frame.width, frame.height);
        if (texts.size() != expected) state.SkipWithError("unexpected number of codes");
        benchmark::DoNotOptimize(texts);
    }
}

void BM_QrDecodeFrameOneCode(benchmark::State& state) {
    static const auto frame =
        qr_frame(WIDTH, HEIGHT, {{"5,1700000000123,sceneName,Kitchen", 420, 150, 5}}, Background::Texture);
    decode_frame(state, frame, 1);
}
BENCHMARK(BM_QrDecodeFrameOneCode)->Unit(benchmark::kMillisecond);

void BM_QrDecodeFrameNoCode(benchmark::State& state) {
    static const auto frame = qr_frame(WIDTH, HEIGHT, {}, Background::Texture);
    decode_frame(state, frame, 0);
}
BENCHMARK(BM_QrDecodeFrameNoCode)->Unit(benchmark::kMillisecond);

// A wall of finder-like squares behind a code, where every three squares could be a code's corners: the
// frame the decoder alone takes longest on.
void BM_QrDecodeFrameFinderGrid(benchmark::State& state) {
    static const auto frame = lumo::test::draw_frame(lumo::test::FrameRecipe{
        "finder grid", WIDTH, HEIGHT, Background::FinderGrid, {{"1700000000123-7", 432, 304, 4.0, 10}}});
    decode_frame(state, frame, 1);
}
BENCHMARK(BM_QrDecodeFrameFinderGrid)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The whole labelled set (codes of every size, turned, tilted, blurred, faint, and frames without),
// timed per frame.
void BM_QrDecodeFrameSet(benchmark::State& state) {
    static const auto frames = [] {
        std::vector<lumo::test::GreyFrame> drawn;
        for (const auto& recipe : lumo::test::qr_frame_set()) drawn.push_back(lumo::test::draw_frame(recipe));
        return drawn;
    }();
    for (auto _ : state) {
        for (const auto& frame : frames) {
            auto texts = lumo::decode_qr_texts(frame.pixels, frame.width, frame.height);
            benchmark::DoNotOptimize(texts);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_QrDecodeFrameSet)->Unit(benchmark::kMillisecond);

}  // namespace
