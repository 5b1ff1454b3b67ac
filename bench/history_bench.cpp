// save_clip, which runs under the state lock, for the largest contents the watcher lets through: an
// 8 MiB image (too large for a data URL, so nothing is copied or encoded) and a 256 KiB text (whose
// preview stops after 97 characters). The largest image that still gets a data URL is measured too,
// since Base64 encoding is the most expensive thing save_clip does. Each is compared with a memcpy of
// the content's size.

#include "lib/history/history.hpp"
#include "lib/text/base64.hpp"
#include "ratios.hpp"

#include <benchmark/benchmark.h>

#include <cstring>

namespace brindle::bench {
namespace {

constexpr std::size_t IMAGE_8_MIB = 8'388'608;
constexpr std::size_t IMAGE_WITH_URL = 1'572'864;
constexpr std::size_t TEXT_256_KIB = 262'144;

std::string words(std::size_t size) {
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; text.size() < size; ++i) {
        text.append(i % 7 == 0 ? "\n\t" : " ");
        text.append("word");
        text.append(std::to_string(i % 1000));
    }
    text.resize(size);
    return text;
}

// Saves the same content again and again: the earlier copy is removed each time, as a re-copy would.
void save_repeatedly(benchmark::State& state, const ClipPayload& payload) {
    StateRecord record;
    const ClipFingerprint fp = fingerprint_clip(payload);
    for (auto _ : state) {
        save_clip(record, payload, fp, 1'700'000'000'000, "Copied text saved.");
        benchmark::DoNotOptimize(record.history.data());
    }
}

void save_image_8mib(benchmark::State& state) {
    save_repeatedly(state,
                    ClipPayload::image(std::vector<std::uint8_t>(IMAGE_8_MIB, 0x5A), ImageFormat::Png));
}

void save_image_with_url(benchmark::State& state) {
    save_repeatedly(state,
                    ClipPayload::image(std::vector<std::uint8_t>(IMAGE_WITH_URL, 0x5A), ImageFormat::Png));
}

void save_text_256kib(benchmark::State& state) {
    save_repeatedly(state, ClipPayload::text(words(TEXT_256_KIB)));
}

void memcpy_bytes(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::uint8_t> source(size, 3);
    std::vector<std::uint8_t> target(size, 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
}

[[maybe_unused]] const auto* registered = [] {
    const auto common = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    common(benchmark::RegisterBenchmark("save_clip/image-8MiB", save_image_8mib));
    common(benchmark::RegisterBenchmark("save_clip/image-1.5MiB-with-data-url", save_image_with_url));
    common(benchmark::RegisterBenchmark("save_clip/text-256KiB", save_text_256kib));
    common(benchmark::RegisterBenchmark("baseline/memcpy/8MiB", memcpy_bytes)->Arg(IMAGE_8_MIB));
    common(benchmark::RegisterBenchmark("baseline/memcpy/data-url-2MiB", memcpy_bytes)
               ->Arg(base64_length(IMAGE_WITH_URL)));
    common(benchmark::RegisterBenchmark("baseline/memcpy/256KiB", memcpy_bytes)->Arg(TEXT_256_KIB));
    return &ratios();
}();

[[maybe_unused]] const bool ratio_image =
    add_ratio({"save_clip 8 MiB image / memcpy of 8 MiB", "save_clip/image-8MiB", "baseline/memcpy/8MiB"});
[[maybe_unused]] const bool ratio_url =
    add_ratio({"save_clip 1.5 MiB image with data URL / memcpy of the URL's 2 MiB",
               "save_clip/image-1.5MiB-with-data-url", "baseline/memcpy/data-url-2MiB"});
[[maybe_unused]] const bool ratio_text = add_ratio(
    {"save_clip 256 KiB text / memcpy of 256 KiB", "save_clip/text-256KiB", "baseline/memcpy/256KiB"});

} // namespace
} // namespace brindle::bench
