/*
 * Tests how shortcut texts become keystrokes (a modifier mask and a key code), the ANSI key table,
 * storing the first keystroke for the keyboard observer, parsing through the shell's shortcut
 * plug-in, and pausing. The cases fix the flag values: Cmd is 0x100000, Option 0x80000, Control
 * 0x40000 and Shift 0x20000. So Shift+Cmd+V gives mask 0x120000 with key code 9.
 */
#include "lib/cycle/shortcuts.hpp"
#include "platform/shortcut_grammar.hpp"
#include "support/test_app.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace brindle {
namespace {

using testing::TestApp;

TEST(ParseShortcutKeystrokes, FollowsTheGrammar) {
    struct Case {
        std::string text;
        std::optional<ShortcutKeystroke> keystroke;
    };
    // Names ignore case and spaces around the plus signs are trimmed. Cmd, Command and
    // CommandOrControl set the same flag, while CmdOrCtrl adds none. Texts with only modifiers, an
    // unknown key name or a trailing empty name are refused, but an empty name in the middle is
    // not. When two key names appear, the last one counts.
    const Case cases[] = {
        {"Shift+Cmd+V", ShortcutKeystroke{0x120000, 9}},
        {" cmd + shift + v ", ShortcutKeystroke{0x120000, 9}},
        {"CommandOrControl+Shift+V", ShortcutKeystroke{0x120000, 9}},
        {"Cmd+Shift", std::nullopt},
        {"Cmd+V+X", ShortcutKeystroke{0x100000, 7}},
        {"Cmd+V+F5", std::nullopt},
        {"Cmd+V+", std::nullopt},
        {"Cmd++V", ShortcutKeystroke{0x100000, 9}},
        {"Ctrl+Space", ShortcutKeystroke{0x40000, 49}},
        {"Option+`", ShortcutKeystroke{0x80000, 50}},
        {"CmdOrCtrl+Shift+V", ShortcutKeystroke{0x20000, 9}},
        {"Meta+Control+Alt+Command+a", ShortcutKeystroke{0x1C0000, 0}},
        {"\u00A0Ctrl\u3000+\u2003q\u202F", ShortcutKeystroke{0x40000, 12}}, // Unicode spaces are trimmed
        {"V", ShortcutKeystroke{0, 9}},
        {"", std::nullopt},
        {"Cmd+\u00E9", std::nullopt}, // one character, but not in the key table
        {"Cmd+Up", std::nullopt},
        // Row boundaries of the key table.
        {"Cmd+b", ShortcutKeystroke{0x100000, 11}},
        {"Cmd+t", ShortcutKeystroke{0x100000, 17}},
        {"Cmd+1", ShortcutKeystroke{0x100000, 18}},
        {"Cmd+0", ShortcutKeystroke{0x100000, 29}},
        {"Cmd+]", ShortcutKeystroke{0x100000, 30}},
        {"Cmd+p", ShortcutKeystroke{0x100000, 35}},
        {"Cmd+L", ShortcutKeystroke{0x100000, 37}},
        {"Cmd+\\", ShortcutKeystroke{0x100000, 42}},
        {"Cmd+.", ShortcutKeystroke{0x100000, 47}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parser takes a list, and a text it refuses simply yields no keystroke.
        const auto keystrokes = parse_shortcut_keystrokes({c.text});
        if (!c.keystroke) {
            EXPECT_TRUE(keystrokes.empty());
            continue;
        }
        ASSERT_EQ(keystrokes.size(), 1u);
        EXPECT_EQ(keystrokes[0].modifier_mask, c.keystroke->modifier_mask);
        EXPECT_EQ(keystrokes[0].key_code, c.keystroke->key_code);
    }
}

TEST(ParseShortcutKeystrokes, KeyTableNamesExactlyTheAnsiCharacters) {
    // Every printable ASCII character: those of the key table have distinct codes in 0..50 and skip
    // 10, 36, 48 and 49; nothing else (upper case included) names a key.
    const std::string named = "asdfhgzxcvbqweryt123465=97-80]ou[iplj'k;\\,/nm.`";
    std::vector<std::uint16_t> codes;
    // Checks every printable ASCII character, from space to tilde.
    for (char c = 0x20; c < 0x7F; ++c) {
        const auto code = key_code_for_character(c);
        EXPECT_EQ(code.has_value(), named.find(c) != std::string::npos) << c;
        if (code) {
            codes.push_back(*code);
        }
    }
    std::ranges::sort(codes);
    EXPECT_EQ(std::ranges::adjacent_find(codes), codes.end());
    // 51 codes from 0 to 50, less the four gaps, gives 47.
    ASSERT_EQ(codes.size(), 47u);
    EXPECT_EQ(codes.back(), 50);
    for (std::uint16_t gap : {10, 36, 48, 49}) {
        EXPECT_FALSE(std::ranges::binary_search(codes, gap)) << gap;
    }
}

TEST(ParseShortcutKeystrokes, SkipsTextsThatNameNoKey) {
    // Cmd+Shift and Cmd+F5 name no key and are left out, and the rest keep their order; Alt sets
    // the Option flag.
    const auto keystrokes = parse_shortcut_keystrokes({"Cmd+Shift", "Ctrl+Space", "Cmd+F5", "Alt+c"});
    EXPECT_EQ(keystrokes, (std::vector<ShortcutKeystroke>{{0x40000, 49}, {0x80000, 8}}));
}

TEST(StoreRegisteredShortcuts, KeepsTheFirstOrNone) {
    ProcessValues values;
    // Before anything is stored, the values hold Shift+Cmd+V: key 9, mask 0x120000.
    EXPECT_EQ(values.SHORTCUT_KEY_CODE, 9);
    EXPECT_EQ(values.SHORTCUT_MODIFIERS, 0x120000u);
    // Cmd+Shift yields nothing, so Ctrl+Option+z comes first: key 6, mask 0x40000 | 0x80000 =
    // 0xC0000.
    store_registered_shortcuts(values, parse_shortcut_keystrokes({"Cmd+Shift", "Ctrl+Option+z", "Cmd+v"}));
    EXPECT_EQ(values.SHORTCUT_KEY_CODE, 6);
    EXPECT_EQ(values.SHORTCUT_MODIFIERS, 0xC0000u);
    // Bits outside the four modifier flags are dropped, so 0x10000 does not survive.
    store_registered_shortcuts(values, {{0x1E0000 | 0x10000, 1}});
    EXPECT_EQ(values.SHORTCUT_MODIFIERS, 0x1E0000u);
    // An empty keystroke list resets the key to -1 and clears the modifiers.
    store_registered_shortcuts(values, parse_shortcut_keystrokes({"Cmd+Shift"}));
    EXPECT_EQ(values.SHORTCUT_KEY_CODE, -1);
    EXPECT_EQ(values.SHORTCUT_MODIFIERS, 0u);
}

TEST(ParseShortcutList, StopsAtTheFirstTextThePluginRefuses) {
    TestApp t;
    auto parsed = parse_shortcut_list(t.app, {"Shift+Cmd+V", "Alt+C"});
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 2u);
    EXPECT_EQ((*parsed)[1].text, "Alt+C");

    t.shell.clear_calls();
    // Parsing stops at Cmd++, so Shift+V never reaches the plug-in, as the recorded calls show.
    parsed = parse_shortcut_list(t.app, {"Alt+C", "Cmd++", "Shift+V"});
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "Invalid Brindle shortcut 'Cmd++': fake shortcut: empty key name in 'Cmd++'");
    EXPECT_EQ(t.shell.calls(), (std::vector<std::string>{"parse_shortcut Alt+C", "parse_shortcut Cmd++"}));
}

TEST(PauseShortcuts, UnregistersForgetsAndWritesItsLineEvenWhenUnregisteringFails) {
    // One pass with unregistering working and one with it failing; both must write the stderr line
    // and reset the observer.
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        TestApp t;
        auto parsed = parse_shortcut_list(t.app, {"Shift+Cmd+V"});
        ASSERT_TRUE(parsed.has_value());
        ASSERT_TRUE(t.shell.shortcuts().register_global_shortcuts(*parsed, [](auto&, auto&) {}).has_value());
        if (failing) {
            t.shell.fail("unregister_all_global_shortcuts");
        }
        ::testing::internal::CaptureStderr();
        const auto result = pause_shortcuts(t.app, "accessibility revoked");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Brindle shortcuts inactive: accessibility revoked\n");
        EXPECT_EQ(t.app.values().SHORTCUT_KEY_CODE, -1);
        EXPECT_EQ(t.app.values().SHORTCUT_MODIFIERS, 0u);
        if (failing) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(
                result.error(),
                "Failed to pause Brindle shortcuts: fake shell: unregister_all_global_shortcuts failed");
        } else {
            EXPECT_TRUE(result.has_value());
            EXPECT_TRUE(t.shell.shortcuts().registered().empty());
        }
    }
}

TEST(ShortcutErrors, EmbedThePluginText) {
    // Each message is a fixed prefix followed by the plug-in's own text.
    EXPECT_EQ(clear_shortcuts_error("busy"), "Failed to clear old Brindle shortcuts: busy");
    EXPECT_EQ(register_shortcuts_error("taken"), "Failed to register Brindle shortcuts: taken");
}

} // namespace
} // namespace brindle
