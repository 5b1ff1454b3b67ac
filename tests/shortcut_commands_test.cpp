/*
 * Drives the global-shortcut commands through run_command on a TestApp whose fake shell records
 * registrations and can be told to fail a call by name. set_global_shortcuts trims and
 * deduplicates the texts and refuses empty lists and unreadable texts before touching what is
 * registered. It then checks the permissions, swaps the registration and stores the first
 * keystroke the observer knows in SHORTCUT_KEY_CODE and SHORTCUT_MODIFIERS. A missing permission
 * pauses every shortcut and writes a line to stderr; clear_global_shortcuts does the same with its
 * own reason. Many tests first register Shift+Cmd+V, whose key code 9 is what later checks compare
 * against.
 */
#include "support/command_runner.hpp"
#include "support/eventually.hpp"
#include "support/sample_history.hpp"

#include <gtest/gtest.h>

namespace brindle::testing {
namespace {

// The texts the fake shell holds at this moment, in registration order.
std::vector<std::string> registered(TestApp& test) {
    return test.shell.shortcuts().registered();
}

// Registers `texts` as the page would, with every permission granted.
CommandOutcome set_shortcuts(TestApp& test, const std::string& list_json) {
    // Wraps the JSON array as the shortcuts field of the command's argument object.
    return run_command(test, "set_global_shortcuts", R"({"shortcuts":)" + list_json + "}");
}

// Surrounding spaces are trimmed, Unicode ones included, and blank texts are dropped. An exact
// repeat is kept once, but a repeat that differs only in case stays.
TEST(SetGlobalShortcuts, TrimsAndDropsBlankAndRepeatedTextsKeepingCase) {
    static const struct {
        const char* list;
        std::vector<std::string> registered;
    } cases[] = {
        {R"([" Shift+Cmd+V ","Shift+Cmd+V",""])", {"Shift+Cmd+V"}},
        {R"(["\u00a0Ctrl+Space\t","Shift+Cmd+V","Ctrl+Space"])", {"Ctrl+Space", "Shift+Cmd+V"}},
        {R"(["Shift+Cmd+V","shift+cmd+v"])", {"Shift+Cmd+V", "shift+cmd+v"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        TestApp test;
        test.grant_everything();
        EXPECT_EQ(set_shortcuts(test, c.list).value(), "null");
        EXPECT_EQ(registered(test), c.registered);
    }
}

TEST(SetGlobalShortcuts, HandsTheFirstKeystrokeToTheKeyboardObserver) {
    TestApp test;
    test.grant_everything();
    auto& values = test.app.values();
    // The first text names no key the observer knows; the second one does.
    EXPECT_EQ(set_shortcuts(test, R"(["Cmd+F5","Ctrl+Space"])").value(), "null");
    // Cmd+F5 names no key the observer knows, so Ctrl+Space is stored, and 49 is its key code.
    EXPECT_EQ(values.SHORTCUT_KEY_CODE.load(), 49);
    EXPECT_EQ(values.SHORTCUT_MODIFIERS.load(), FLAG_CONTROL);
    EXPECT_EQ(set_shortcuts(test, R"(["Cmd+F5"])").value(), "null");
    // With no usable keystroke the observer gets -1 and no modifiers, yet the command still
    // succeeds.
    EXPECT_EQ(values.SHORTCUT_KEY_CODE.load(), -1);
    EXPECT_EQ(values.SHORTCUT_MODIFIERS.load(), 0u);
}

// Each refusal follows a successful first registration, so the test checks that the old shortcut
// and the observer's key survive.
TEST(SetGlobalShortcuts, RefusalsBeforeTheSwapLeaveTheRegisteredShortcutsAlone) {
    static const struct {
        const char* list;
        const char* error;
        const char* code; // what the page decides on: only a text the grammar cannot read keeps its status
    } cases[] = {
        {"[]", "Brindle needs at least one global shortcut.", "failed"},
        {R"(["", "  ", "\u3000"])", "Brindle needs at least one global shortcut.", "failed"},
        {R"(["Ctrl+Space","Cmd++V"])",
         "Invalid Brindle shortcut 'Cmd++V': fake shortcut: empty key name in 'Cmd++V'", "invalid_shortcut"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        TestApp test;
        test.grant_everything();
        ASSERT_EQ(set_shortcuts(test, R"(["Shift+Cmd+V"])").value(), "null");
        const auto refused = set_shortcuts(test, c.list);
        EXPECT_EQ(refused.error(), c.error);
        EXPECT_EQ(refused.code(), c.code);
        EXPECT_EQ(registered(test), std::vector<std::string>{"Shift+Cmd+V"});
        // 9 is the key code of Shift+Cmd+V, so the observer still watches the earlier shortcut.
        EXPECT_EQ(test.app.values().SHORTCUT_KEY_CODE.load(), 9);
    }
}

TEST(SetGlobalShortcuts, WithoutAPermissionPausesEveryShortcut) {
    enum Missing { Accessibility, Watcher, InputMonitoring };
    for (const Missing missing : {Accessibility, Watcher, InputMonitoring}) {
        // The enum value prints as its number in the trace.
        SCOPED_TRACE(missing);
        TestApp test;
        test.grant_everything();
        ASSERT_EQ(set_shortcuts(test, R"(["Shift+Cmd+V"])").value(), "null");
        // Each pass removes exactly one of the three permissions after a good registration.
        if (missing == Accessibility) {
            test.accessibility.trusted = false;
        } else if (missing == Watcher) {
            test.app.values().KEYBOARD_WATCHER_READY = false;
        } else {
            test.app.values().INPUT_MONITORING_TRUSTED = false;
        }
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(set_shortcuts(test, R"(["Ctrl+Space"])").error(),
                  "Enable Accessibility and Input Monitoring to activate shortcuts.");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Brindle shortcuts inactive: permissions required\n");
        // The pause also unregisters the shortcut that was already active.
        EXPECT_TRUE(registered(test).empty());
        EXPECT_EQ(test.app.values().SHORTCUT_KEY_CODE.load(), -1);
    }
}

// Trusted for the first question only: the permission goes between the command's two tests.
class TrustedOnce final : public Accessibility {
  public:
    // Returns true on the first call only, so the command's first check passes and its second one
    // fails.
    bool is_process_trusted() override { return asked_++ == 0; }
    bool request_trust_with_prompt() override { return false; }
    bool can_read_caret() override { return true; }
    std::expected<void, std::string> enable_assistive_technologies() override { return {}; }

  private:
    // Counts calls to is_process_trusted.
    int asked_ = 0;
};

// The command still answers null, but its second check pauses everything and logs the same line as
// a missing permission.
TEST(SetGlobalShortcuts, APermissionLostBetweenTheTwoTestsEndsInAPause) {
    TestApp test;
    test.grant_everything();
    ASSERT_EQ(set_shortcuts(test, R"(["Shift+Cmd+V"])").value(), "null");
    TrustedOnce trusted_once;
    test.app.platform().accessibility = &trusted_once;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(set_shortcuts(test, R"(["Ctrl+Space"])").value(), "null");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Brindle shortcuts inactive: permissions required\n");
    EXPECT_TRUE(registered(test).empty());
    // The app holds a plain pointer to trusted_once, which is destroyed before test, so the old
    // pointer is restored first.
    test.app.platform().accessibility = &test.accessibility;
}

// Three blocks, one per failing shell call: unregistering while pausing for a missing permission,
// unregistering while clearing the old set, and registering the new set.
TEST(SetGlobalShortcuts, ReportsEachPluginFailure) {
    {
        TestApp test;
        test.grant_everything();
        test.accessibility.trusted = false;
        test.shell.fail("unregister_all_global_shortcuts");
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(set_shortcuts(test, R"(["Shift+Cmd+V"])").error(),
                  "Failed to pause Brindle shortcuts: fake shell: unregister_all_global_shortcuts failed");
        ::testing::internal::GetCapturedStderr();
    }
    {
        TestApp test;
        test.grant_everything();
        test.shell.fail("unregister_all_global_shortcuts");
        EXPECT_EQ(
            set_shortcuts(test, R"(["Ctrl+Space"])").error(),
            "Failed to clear old Brindle shortcuts: fake shell: unregister_all_global_shortcuts failed");
        EXPECT_EQ(test.app.values().SHORTCUT_KEY_CODE.load(), 9); // the observer keeps its shortcut
    }
    {
        TestApp test;
        test.grant_everything();
        test.shell.fail("register_global_shortcuts");
        EXPECT_EQ(set_shortcuts(test, R"(["Ctrl+Space"])").error(),
                  "Failed to register Brindle shortcuts: fake shell: register_global_shortcuts failed");
        // After a failed registration the observer has nothing to watch.
        EXPECT_EQ(test.app.values().SHORTCUT_KEY_CODE.load(), -1);
        EXPECT_EQ(test.app.values().SHORTCUT_MODIFIERS.load(), 0u);
    }
}

TEST(SetGlobalShortcutsThreads, APressOfARegisteredShortcutRunsTheCycleStep) {
    TestApp test;
    test.grant_everything();
    test.with_state([](StateRecord& state) { state.history = sample_history("t"); });
    ASSERT_EQ(set_shortcuts(test, R"(["Shift+Cmd+V"])").value(), "null");
    ASSERT_TRUE(test.shell.shortcuts().send("Shift+Cmd+V", ShortcutState::Pressed));
    // The guard stays set while the press's worker waits out its pause.
    EXPECT_TRUE(test.app.values().SHORTCUT_SPAWN_GUARD.load()); // a worker waits in its pause
    ASSERT_TRUE(eventually([&] { return test.clock.pausing() == 1; }));
    // Move the manual clock on until the worker's pause has passed and its cycle step has pasted.
    const auto status = [&] { return test.with_state([](StateRecord& state) { return state.last_status; }); };
    EXPECT_TRUE(eventually([&] {
        // The clock moves 10 ms per poll until the status shows that the first history item was
        // inserted.
        test.clock.advance(10);
        return status() == "Inserted text item 1.";
    })) << status();
}

TEST(ClearGlobalShortcuts, UnregistersEverythingWithItsLine) {
    TestApp test;
    test.grant_everything();
    ASSERT_EQ(set_shortcuts(test, R"(["Shift+Cmd+V"])").value(), "null");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_command(test, "clear_global_shortcuts").value(), "null");
    EXPECT_EQ(run_command(test, "clear_global_shortcuts").value(), "null"); // nothing registered: the same
    // Each clear writes its line, even when nothing was registered.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Brindle shortcuts inactive: clear request\nBrindle shortcuts inactive: clear request\n");
    EXPECT_TRUE(registered(test).empty());
    EXPECT_EQ(test.app.values().SHORTCUT_KEY_CODE.load(), -1);

    // When unregistering fails, clear reports a failed pause.
    test.shell.fail("unregister_all_global_shortcuts");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run_command(test, "clear_global_shortcuts").error(),
              "Failed to pause Brindle shortcuts: fake shell: unregister_all_global_shortcuts failed");
    ::testing::internal::GetCapturedStderr();
}

} // namespace
} // namespace brindle::testing
