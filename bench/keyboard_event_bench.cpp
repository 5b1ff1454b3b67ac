// The keyboard tap's callback runs for every key press and modifier change of the whole desktop, on the
// tap's own thread, so it must take no lock and allocate nothing. These benchmarks measure the callback
// on its busiest paths, count the allocations it makes (the run fails when there is one) and compare
// its time with a baseline that only reads the same process-wide values.
//
// Allocations are counted by replacing the global operator new of this program with one that counts
// per thread; the count costs one increment per allocation in every other benchmark too.

#include "lib/cycle/keyboard_watcher.hpp"
#include "ratios.hpp"
#include "support/test_app.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

namespace {
thread_local std::uint64_t allocations_on_this_thread = 0;
} // namespace

// These replacements are the program's allocation functions, so pairing them with malloc and free is
// what they are for; GCC cannot tell them from a mismatched pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++allocations_on_this_thread;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace brindle::bench {
namespace {

enum class Path { CycleForeignKey, ConfirmDownArrow, CycleModifierRelease };

void run_callback(benchmark::State& state, Path path) {
    testing::TestApp t;
    ProcessValues& v = t.app.values();
    t.grant_everything();
    v.SESSION_ACTIVE = true;
    v.HOLD_MODIFIERS = FLAG_SHIFT | FLAG_COMMAND;
    v.CONFIRM_ACTIVE = path == Path::ConfirmDownArrow;
    const KeyboardEventType type =
        path == Path::CycleModifierRelease ? KeyboardEventType::FlagsChanged : KeyboardEventType::KeyDown;
    const std::uint16_t key = path == Path::ConfirmDownArrow ? KEY_DOWN_ARROW : 0;
    const std::uint64_t flags = path == Path::CycleModifierRelease ? FLAG_COMMAND : 0;

    const std::uint64_t allocations_before = allocations_on_this_thread;
    for (auto _ : state) {
        benchmark::DoNotOptimize(on_keyboard_event(t.app, type, key, flags));
    }
    const std::uint64_t allocations = allocations_on_this_thread - allocations_before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0) {
        state.SkipWithError("the keyboard callback allocated");
    }
}

// Reads what the busiest path reads (clock, shortcut, pass-through deadline, mirrors) and does nothing.
void BM_keyboard_baseline_reads(benchmark::State& state) {
    testing::TestApp t;
    ProcessValues& v = t.app.values();
    for (auto _ : state) {
        std::uint64_t sum = t.app.clock().current_time_ms();
        sum += static_cast<std::uint64_t>(v.SHORTCUT_KEY_CODE.load(std::memory_order_relaxed));
        sum += v.SHORTCUT_MODIFIERS.load(std::memory_order_relaxed);
        sum += v.SYNTHETIC_KEYS_UNTIL_MS.load(std::memory_order_relaxed);
        sum += v.CONFIRM_ACTIVE.load(std::memory_order_relaxed) ? 1 : 0;
        sum += v.SESSION_ACTIVE.load(std::memory_order_relaxed) ? 1 : 0;
        benchmark::DoNotOptimize(sum);
    }
}

void BM_keyboard_cycle_foreign_key(benchmark::State& state) {
    run_callback(state, Path::CycleForeignKey);
}
void BM_keyboard_confirm_down_arrow(benchmark::State& state) {
    run_callback(state, Path::ConfirmDownArrow);
}
void BM_keyboard_cycle_modifier_release(benchmark::State& state) {
    run_callback(state, Path::CycleModifierRelease);
}

BENCHMARK(BM_keyboard_baseline_reads)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_keyboard_cycle_foreign_key)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_keyboard_confirm_down_arrow)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_keyboard_cycle_modifier_release)->Repetitions(5)->ReportAggregatesOnly(true);

const bool ratio_foreign_key = add_ratio({"keyboard callback, foreign key in a cycle / plain reads",
                                          "BM_keyboard_cycle_foreign_key", "BM_keyboard_baseline_reads", 0});
const bool ratio_down_arrow = add_ratio({"keyboard callback, Down in Confirm Paste / plain reads",
                                         "BM_keyboard_confirm_down_arrow", "BM_keyboard_baseline_reads", 0});

} // namespace
} // namespace brindle::bench
