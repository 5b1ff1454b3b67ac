// The dialog plug-in as the shell wires it: its page script replaces alert and confirm in the main world
// of Brindle's pages, and their calls reach native GTK dialogs over the bridge.

// GoogleTest comes before Xlib, whose None macro would clash with it.
#include <gtest/gtest.h>

#include "in_process/test_shell.hpp"
#include "support/wait.hpp"
#include "support/x11_inspect.hpp"

#include <future>

namespace brindle::testing {
namespace {

// Answers the dialog that is open now with a key, as a user would.
bool answer_dialog(X11Inspector& x, const char* key) {
    std::optional<Window> dialog;
    if (!wait_until([&] { return (dialog = x.dialog()).has_value(); })) {
        return false;
    }
    x.focus(*dialog);
    if (!wait_until([&] { return x.focused_window() == *dialog; })) {
        return false;
    }
    return run_program({"xdotool", "key", key}) == 0 && wait_until([&] { return !x.viewable(*dialog); });
}

TEST(Dialogs, ConfirmAndAlertOpenNativeDialogs) {
    X11Inspector x;
    TestShell& t = TestShell::get();
    const Json replaced = t.run_js("main", "return [String(window.alert).includes('[native code]'), "
                                           "String(window.confirm).includes('[native code]')];");
    EXPECT_EQ(replaced, (Json{false, false})) << "the dialog script did not reach the page";

    // confirm gives a Promise of the answer: Return takes the default button, Escape cancels.
    for (const auto& [key, expected] : {std::pair{"Return", true}, std::pair{"Escape", false}}) {
        auto answer = std::async(std::launch::async, [&] {
            return t.run_js("main", "return await window.confirm('Remove every clip?');",
                            std::chrono::seconds(20));
        });
        EXPECT_TRUE(answer_dialog(x, key)) << "no dialog to answer with " << key;
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(answer.get(), expected) << key;
    }

    // alert returns at once; its dialog stays until it is closed.
    EXPECT_EQ(t.run_js("main", "return window.alert('Brindle says hello') === undefined;"), true);
    EXPECT_TRUE(answer_dialog(x, "Return"));
}

} // namespace
} // namespace brindle::testing
