// The page's recorder reads the shortcut grammar from web/src/shortcutGrammar.ts, which is generated from
// platform/shortcut_grammar.hpp: this test renders the file from the tables and fails when the checked-in
// one differs. With BRINDLE_WRITE_SHORTCUT_GRAMMAR=1 it writes the file instead.

#include "platform/shortcut_grammar.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace brindle {
namespace {

// BRINDLE_SOURCE_DIR comes from the build, and string-literal concatenation joins it to the path
// at compile time.
constexpr const char* PAGE_GRAMMAR_PATH = BRINDLE_SOURCE_DIR "/web/src/shortcutGrammar.ts";

// Any flag other than command, control and option renders as shift.
std::string role_of(std::uint64_t flag) {
    switch (flag) {
    case FLAG_COMMAND:
        return "command";
    case FLAG_CONTROL:
        return "control";
    case FLAG_OPTION:
        return "option";
    default:
        return "shift";
    }
}

// Escapes backslash and single quote for a TypeScript string literal, since the key characters
// include both: the text a'b becomes 'a\'b'.
std::string single_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\\' || c == '\'') {
            out += '\\';
        }
        out += c;
    }
    return out + "'";
}

// The result is compared byte for byte with the checked-in file. Any change to this text, even to
// a generated comment, means the file must be written again.
std::string render_page_grammar() {
    std::ostringstream out;
    out << "// Generated from src/platform/shortcut_grammar.hpp by tests/shortcut_grammar_test.cpp, which "
           "fails\n"
           "// when this file differs; run it with BRINDLE_WRITE_SHORTCUT_GRAMMAR=1 to write it again.\n"
           "\n"
           "export type ModifierRole = 'command' | 'control' | 'option' | 'shift';\n"
           "\n"
           "// Modifier words, lower-cased, and the role each stands for.\n"
           "export const MODIFIER_WORDS: Readonly<Record<string, ModifierRole>> = {\n";
    // Words are written unquoted and in table order, so each must be a valid TypeScript object
    // key.
    for (const auto& m : SHORTCUT_MODIFIER_WORDS) {
        out << "  " << m.word << ": '" << role_of(m.flag) << "',\n";
    }
    out << "};\n"
           "\n"
           "// The one-character key names, lower-cased; besides them only SPACE_KEY_NAME names a key.\n"
           "export const KEY_CHARACTERS = ";
    // Joins all rows, in table order, into one string.
    std::string characters;
    for (const auto& row : SHORTCUT_KEY_ROWS) {
        characters += row.characters;
    }
    out << single_quoted(characters) << ";\n"
        << "export const SPACE_KEY_NAME = " << single_quoted(SPACE_KEY_NAME) << ";\n"
        << "\n"
           "// This desktop's paste and undo keystrokes: the role held alone with one of these keys.\n"
        << "export const PASTE_KEYSTROKE_ROLE: ModifierRole = '" << role_of(PASTE_KEYSTROKE_FLAGS) << "';\n"
        << "export const PASTE_KEY = 'v';\n"
        << "export const UNDO_KEY = 'z';\n";
    return out.str();
}

TEST(ShortcutGrammar, PageCopyMatchesTheTables) {
    // The keys the page file names for paste and undo are the ones the tables mean.
    ASSERT_EQ(key_code_for_character('v'), KEY_V);
    ASSERT_EQ(key_code_for_character('z'), KEY_Z);
    const std::string expected = render_page_grammar();
    if (const char* write = std::getenv("BRINDLE_WRITE_SHORTCUT_GRAMMAR");
        write && std::string(write) == "1") {
        // The file is written before the comparison, so a run with the variable set passes against
        // what it has just written. Binary mode keeps the line endings as rendered.
        std::ofstream(PAGE_GRAMMAR_PATH, std::ios::binary) << expected;
    }
    std::ifstream file(PAGE_GRAMMAR_PATH, std::ios::binary);
    ASSERT_TRUE(file) << PAGE_GRAMMAR_PATH << " is missing";
    std::ostringstream actual;
    actual << file.rdbuf();
    EXPECT_EQ(actual.str(), expected) << PAGE_GRAMMAR_PATH
                                      << " differs from the tables; run this test with "
                                         "BRINDLE_WRITE_SHORTCUT_GRAMMAR=1 to write it again";
}

} // namespace
} // namespace brindle
