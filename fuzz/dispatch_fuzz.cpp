// libFuzzer target for the command dispatcher's handling of the page's arguments. The first input byte
// picks a command name (one of the dispatcher's table, or a near miss of one); the rest is the argument text
// as the page would send it. Every call runs on the in-memory shell's main thread, against one application
// whose state carries on from call to call, as a long-running Brindle's would.
//
// Besides the sanitizers, the target checks the dispatcher's contract on every input: a name is handled
// exactly when it is in the table, a handled call answers exactly once, an unhandled one never,
// and every success answer is a JSON value.

#include "lib/base/process_values.hpp"
#include "lib/commands/commands.hpp"
#include "support/test_app.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace {

using namespace brindle;

using namespace std::string_view_literals;
constexpr std::array<std::string_view, 6> NEAR_MISSES{
    "Get_snapshot"sv,          "get_snapshot "sv, " open_external_url"sv, "open_external_ur"sv, ""sv,
    "remove_history_item\0"sv,
};

void check(bool condition, const char* what) {
    if (!condition) {
        // Standard output, since a long run closes standard error to keep the commands' own lines out.
        std::printf("dispatch contract broken: %s\n", what);
        std::fflush(stdout);
        std::abort();
    }
}

StoredClip text_clip(std::uint64_t number, std::string text) {
    StoredClip clip;
    clip.entry.id = "clip-" + std::to_string(number);
    clip.entry.kind = ClipKind::Text;
    clip.entry.preview = text;
    clip.entry.size = text.size();
    clip.entry.text = make_shared_text(text);
    clip.payload = ClipPayload::text(std::move(text));
    clip.fingerprint = fingerprint_clip(clip.payload);
    return clip;
}

// The application lives for a few hundred calls, then starts afresh: the in-memory shell and runner keep
// every event and call they saw, which must not grow without bound over a long run.
testing::TestApp& fuzz_app() {
    static std::unique_ptr<testing::TestApp> test;
    static unsigned calls = 0;
    if (!test || ++calls % 512 == 0) {
        test.reset();
        test = std::make_unique<testing::TestApp>();
        test->grant_everything();
    }
    return *test;
}

// Keeps a few clips in the history so the edit and cycle commands have something to work on.
void refill_history(testing::TestApp& test) {
    test.with_state([](StateRecord& state) {
        while (state.history.size() < 4) {
            const std::uint64_t number = state.next_clip_number++;
            state.history.push_back(text_clip(number, "fuzz clip " + std::to_string(number)));
        }
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    testing::TestApp& test = fuzz_app();
    refill_history(test);

    // The dispatcher's own list of names, so the target follows the command table.
    const std::span<const std::string_view> names = command_names();
    const std::size_t choice = data[0] % (names.size() + NEAR_MISSES.size());
    const bool known = choice < names.size();
    const std::string_view name = known ? names[choice] : NEAR_MISSES[choice - names.size()];
    const std::string_view args(reinterpret_cast<const char*>(data + 1), size - 1);

    int answers = 0;
    bool handled = false;
    test.shell.run_on_main_sync([&] {
        handled =
            dispatch_command(test.app, name, args, [&](std::expected<std::string, CommandError> answer) {
                ++answers;
                if (answer) {
                    check(nlohmann::json::accept(*answer), "a success answer is not JSON");
                } else {
                    check(!answer.error().message.empty(), "a failure answer has no text");
                }
            });
    });
    check(handled == known, "a name was handled that is not a command, or a command was not handled");
    check(answers == (handled ? 1 : 0), "a call was not answered exactly once");
    return 0;
}
