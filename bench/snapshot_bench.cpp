// The snapshot in its worst case: 20 image clips of 1,572,864 bytes, each carrying a 2 MiB Base64 data
// URL, about 40 MiB of JSON. Serialising it into the buffer kept from the previous emit (what every
// publication does) is compared with a plain memcpy of as many bytes into a buffer that is already
// allocated and warm; serialising it into a new text (a command answer) is compared with filling fresh
// memory of that size. Building it (the part done under the state lock) is compared with building a
// snapshot of 20 tiny clips: with the large texts shared rather than copied, both cost about the same.

#include "lib/history/history.hpp"
#include "lib/history/snapshot.hpp"
#include "ratios.hpp"
#include "support/test_app.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

namespace brindle::bench {
namespace {

using testing::TestApp;

constexpr std::size_t WORST_IMAGE_BYTES = 1'572'864;

std::vector<std::uint8_t> pseudo_random_bytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<std::uint8_t>(x);
    }
    return bytes;
}

void save(StateRecord& state, ClipPayload payload) {
    ClipFingerprint fp = fingerprint_clip(payload);
    save_clip(state, std::move(payload), std::move(fp), 1'700'000'000'000, "Copied image saved.");
}

void fill_worst_case(TestApp& t) {
    t.with_state([](StateRecord& s) {
        for (std::uint32_t i = 0; i < HISTORY_LIMIT; ++i) {
            save(s, ClipPayload::image(pseudo_random_bytes(WORST_IMAGE_BYTES, i), ImageFormat::Png));
        }
    });
}

void fill_small(TestApp& t, std::size_t clips) {
    t.with_state([&](StateRecord& s) {
        for (std::size_t i = 0; i < clips; ++i) {
            save(s, ClipPayload::text("a short clip number " + std::to_string(i)));
        }
    });
}

Snapshot build(TestApp& t) {
    return t.with_state([&](StateRecord& s) { return build_snapshot(t.app, s); });
}

std::size_t worst_case_json_bytes() {
    static const std::size_t bytes = [] {
        TestApp t;
        fill_worst_case(t);
        return serialize_snapshot(build(t)).size();
    }();
    return bytes;
}

// What every publication does: build under the lock, then write into the buffer kept from the last emit.
void build_and_serialize_worst(benchmark::State& state) {
    TestApp t;
    fill_worst_case(t);
    std::string json;
    for (auto _ : state) {
        serialize_snapshot_into(json, build(t));
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * worst_case_json_bytes()));
}

void serialize_worst(benchmark::State& state) {
    TestApp t;
    fill_worst_case(t);
    const Snapshot snapshot = build(t);
    for (auto _ : state) {
        std::string json = serialize_snapshot(snapshot);
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * worst_case_json_bytes()));
}

void serialize_into_reused_worst(benchmark::State& state) {
    TestApp t;
    fill_worst_case(t);
    const Snapshot snapshot = build(t);
    std::string json;
    for (auto _ : state) {
        serialize_snapshot_into(json, snapshot);
        benchmark::DoNotOptimize(json.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * worst_case_json_bytes()));
}

// What any serialiser that returns a new text must at least do: get fresh memory and fill it.
void memcpy_into_fresh_worst_json(benchmark::State& state) {
    const std::size_t size = worst_case_json_bytes();
    const std::vector<std::uint8_t> source = pseudo_random_bytes(size, 99);
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> target(new std::uint8_t[size]);
        std::memcpy(target.get(), source.data(), size);
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void memcpy_worst_json(benchmark::State& state) {
    const std::size_t size = worst_case_json_bytes();
    const std::vector<std::uint8_t> source = pseudo_random_bytes(size, 99);
    std::vector<std::uint8_t> target(size, 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void build_worst(benchmark::State& state) {
    TestApp t;
    fill_worst_case(t);
    for (auto _ : state) {
        Snapshot snapshot = build(t);
        benchmark::DoNotOptimize(snapshot.history.data());
    }
}

void build_small(benchmark::State& state) {
    TestApp t;
    fill_small(t, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Snapshot snapshot = build(t);
        benchmark::DoNotOptimize(snapshot.history.data());
    }
}

constexpr int REPETITIONS = 5;

[[maybe_unused]] const auto* registered = [] {
    const auto common = [](benchmark::internal::Benchmark* b) {
        b->Unit(benchmark::kMicrosecond)->Repetitions(REPETITIONS)->ReportAggregatesOnly(true);
    };
    common(benchmark::RegisterBenchmark("snapshot/build+serialize/worst", build_and_serialize_worst));
    common(benchmark::RegisterBenchmark("snapshot/serialize/worst", serialize_worst));
    common(benchmark::RegisterBenchmark("snapshot/serialize-into-reused-buffer/worst",
                                        serialize_into_reused_worst));
    common(benchmark::RegisterBenchmark("baseline/memcpy/worst-json-bytes", memcpy_worst_json));
    common(benchmark::RegisterBenchmark("baseline/memcpy-into-fresh-memory/worst-json-bytes",
                                        memcpy_into_fresh_worst_json));
    common(benchmark::RegisterBenchmark("snapshot/build/worst-20", build_worst));
    common(benchmark::RegisterBenchmark("snapshot/build/small-20", build_small)->Arg(20));
    common(benchmark::RegisterBenchmark("snapshot/build/small-2", build_small)->Arg(2));
    return &ratios();
}();

[[maybe_unused]] const bool ratio_emit =
    add_ratio({"serialize worst case, reused buffer (emit) / memcpy",
               "snapshot/serialize-into-reused-buffer/worst", "baseline/memcpy/worst-json-bytes", 3.0});
[[maybe_unused]] const bool ratio_serialize_fresh =
    add_ratio({"serialize worst case, new text (answer) / memcpy into fresh memory",
               "snapshot/serialize/worst", "baseline/memcpy-into-fresh-memory/worst-json-bytes", 3.0});
[[maybe_unused]] const bool ratio_serialize =
    add_ratio({"serialize worst case, new text (answer) / memcpy", "snapshot/serialize/worst",
               "baseline/memcpy/worst-json-bytes"});
[[maybe_unused]] const bool ratio_build_serialize =
    add_ratio({"build + serialize worst case, reused buffer / memcpy", "snapshot/build+serialize/worst",
               "baseline/memcpy/worst-json-bytes"});
[[maybe_unused]] const bool ratio_build_bytes =
    add_ratio({"build (under the lock) worst case / 20 tiny clips", "snapshot/build/worst-20",
               "snapshot/build/small-20"});
[[maybe_unused]] const bool ratio_build_entries =
    add_ratio({"build (under the lock) 20 tiny clips / 2 tiny clips", "snapshot/build/small-20",
               "snapshot/build/small-2"});

} // namespace
} // namespace brindle::bench
