/*
 * Drives the dialog plug-in's commands end to end on a live X desktop. Each test issues a command
 * through plugin_.handle and finds the resulting dialog, either in GTK's own toplevel list or as
 * another X client sees it through xdotool. It then answers the dialog with a real key press and
 * pumps the main loop until the reply arrives. Replies land in an Answer through into(), so a test
 * can check both whether an answer came and when. The plug-in gets its parent from parent_, which
 * stays null until show_parent runs, so tests cover dialogs with and without a parent.
 */
#include "desktop.hpp"
#include "shell/gtk/plugins/dialog_plugin.hpp"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace brindle::gtk {
namespace {

using namespace testing;

// Scans every GTK toplevel and keeps the last visible one whose title matches exactly; hidden
// windows are ignored. Only the list is freed, not the windows in it.
GtkWindow* toplevel_titled(const std::string& title) {
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* w = windows; w != nullptr; w = w->next) {
        auto* window = GTK_WINDOW(w->data);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) &&
            g_strcmp0(gtk_window_get_title(window), title.c_str()) == 0) {
            found = window;
        }
    }
    g_list_free(windows);
    return found;
}

class DialogPluginTest : public ::testing::Test {
  protected:
    // Destroys a parent left by show_parent. A test that destroys the parent itself sets parent_
    // to null, so the parent is not destroyed twice.
    void TearDown() override {
        if (parent_ != nullptr) {
            gtk_widget_destroy(parent_);
        }
    }

    // Waits for the dialog on the X screen (as another program sees it), makes sure it has the focus, and
    // answers it with one key.
    void answer_with_key(const std::string& title, const std::string& key) {
        std::vector<std::string> ids;
        // Assigning inside the condition keeps the last search's ids for the checks after the
        // wait.
        ASSERT_TRUE(pump_until([&] { return !(ids = windows_titled(title)).empty(); }))
            << "no window titled " << title << " appeared";
        // Exactly one match is required, so the key cannot go to a leftover dialog from an earlier
        // case with the same title.
        ASSERT_EQ(ids.size(), 1u);
        // Activation is retried until xdotool reports this window as active, since one
        // windowactivate may not take effect at once. getactivewindow prints the id followed by a
        // newline, hence the appended "\n".
        ASSERT_TRUE(pump_until([&] {
            const auto active = run_command({"xdotool", "getactivewindow"});
            if (active && active->output == ids[0] + "\n") {
                return true;
            }
            (void)run_command({"xdotool", "windowactivate", ids[0]});
            return false;
        })) << "the dialog did not get the focus";
        // Only that the key command ran is asserted; its exit code is not checked.
        ASSERT_TRUE(run_command({"xdotool", "key", key}));
    }

    GtkWindow* show_parent() {
        parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(parent_), "brindle-test-parent");
        gtk_widget_show(parent_);
        return GTK_WINDOW(parent_);
    }

    GtkWidget* parent_ = nullptr;
    // parent_ is declared before plugin_, so it is already null when this lambda is made. The
    // lambda reads parent_ whenever the plug-in calls it, so a parent shown later is seen. It
    // captures this, so the plug-in must not outlive the fixture.
    PluginCommands plugin_ = make_dialog_plugin([this] { return parent_ ? GTK_WINDOW(parent_) : nullptr; });
};

TEST_F(DialogPluginTest, MessageAnswersNullOnceClosed) {
    // Both keys close a message dialog, and each must give the same answer.
    for (const std::string key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        Answer answer;
        plugin_.handle("message",
                       R"({"message": "Saved.", "title": "Brindle test message", "kind": "warning"})",
                       into(answer));
        answer_with_key("Brindle test message", key);
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
        // The reply holds JSON text, so a null result is the four-character string null.
        EXPECT_EQ(*answer, "null");
        // Besides answering, the dialog must also vanish from GTK's visible toplevels.
        EXPECT_TRUE(pump_until([&] { return toplevel_titled("Brindle test message") == nullptr; }));
    }
}

TEST_F(DialogPluginTest, MessageDoesNotAnswerBeforeItIsClosed) {
    Answer answer;
    plugin_.handle("message", R"({"message": "Wait.", "title": "Brindle test open message"})", into(answer));
    // Waits until the dialog exists before the 200 ms check, so a reply sent at show time rather
    // than at close would be caught.
    ASSERT_TRUE(pump_until([&] { return !windows_titled("Brindle test open message").empty(); }));
    pump_for(200ms);
    EXPECT_FALSE(answer.has_value());
    answer_with_key("Brindle test open message", "Return");
    EXPECT_TRUE(pump_until([&] { return answer.has_value(); }));
}

TEST_F(DialogPluginTest, AskAnswersTrueForReturnAndFalseForEscape) {
    const struct {
        std::string key;
        std::string value;
    } cases[] = {{"Return", "true"}, {"Escape", "false"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        Answer answer;
        plugin_.handle("ask", R"({"message": "Delete this clip?", "title": "Brindle test question"})",
                       into(answer));
        answer_with_key("Brindle test question", c.key);
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, c.value);
    }
}

TEST_F(DialogPluginTest, IsModalForAVisibleParentOnly) {
    Answer first;
    plugin_.handle("ask", R"({"message": "Without a parent", "title": "Brindle test modal"})", into(first));
    GtkWindow* dialog = nullptr;
    ASSERT_TRUE(pump_until([&] { return (dialog = toplevel_titled("Brindle test modal")) != nullptr; }));
    // Without a parent the dialog is still modal, just not transient for any window.
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(gtk_window_get_transient_for(dialog), nullptr);
    gtk_widget_destroy(GTK_WIDGET(dialog));
    // Destroyed without a response, it still answers, as a closed dialog does.
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, "false");

    GtkWindow* parent = show_parent();
    Answer second;
    plugin_.handle("message", R"({"message": "With a parent", "title": "Brindle test modal"})", into(second));
    ASSERT_TRUE(pump_until([&] { return (dialog = toplevel_titled("Brindle test modal")) != nullptr; }));
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    // Once a visible parent exists, the dialog is made transient for exactly that window.
    EXPECT_EQ(gtk_window_get_transient_for(dialog), parent);
    // Destroying the parent takes the dialog with it, and the call is answered.
    gtk_widget_destroy(parent_);
    // Clearing parent_ keeps TearDown from destroying the parent a second time.
    parent_ = nullptr;
    ASSERT_TRUE(pump_until([&] { return second.has_value(); }));
    EXPECT_EQ(*second, "null");
}

TEST_F(DialogPluginTest, SaveAnswersTheChosenPathOrNull) {
    // The pid in the folder name keeps test runs that happen at the same time apart.
    const auto folder = std::filesystem::temp_directory_path() / ("brindle-save-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto path = (folder / "clips.txt").string();
    const std::string args = R"({"title": "Brindle test save", "defaultPath": ")" + path + R"("})";

    Answer saved;
    plugin_.handle("save", args, into(saved));
    // Return accepts the preset name, so the chosen path equals defaultPath.
    answer_with_key("Brindle test save", "Return");
    ASSERT_TRUE(pump_until([&] { return saved.has_value(); }));
    // The path comes back as a JSON string, hence the surrounding quotes.
    EXPECT_EQ(*saved, "\"" + path + "\"");

    Answer cancelled;
    plugin_.handle("save", args, into(cancelled));
    answer_with_key("Brindle test save", "Escape");
    ASSERT_TRUE(pump_until([&] { return cancelled.has_value(); }));
    // The same arguments cancelled with Escape give null instead of a path.
    EXPECT_EQ(*cancelled, "null");
    std::filesystem::remove_all(folder);
}

TEST_F(DialogPluginTest, OpenCancelledAnswersNull) {
    Answer answer;
    // multiple is set, yet cancelling still answers null rather than an empty list.
    plugin_.handle("open", R"({"title": "Brindle test open", "multiple": true})", into(answer));
    answer_with_key("Brindle test open", "Escape");
    ASSERT_TRUE(pump_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "null");
}

TEST_F(DialogPluginTest, RefusesBadArgumentsWithoutADialog) {
    const struct {
        std::string_view command;
        std::string_view args;
        std::string_view error;
    } cases[] = {
        {"message", "{}", "Invalid arguments for plugin:dialog|message: `message` is missing"},
        {"message", R"({"message": null})",
         "Invalid arguments for plugin:dialog|message: `message` is missing"},
        {"message", R"({"message": 5})",
         "Invalid arguments for plugin:dialog|message: `message` must be a text"},
        {"message", R"({"message": "m", "kind": "fatal"})",
         "Invalid arguments for plugin:dialog|message: `kind` must be \"info\", \"warning\" or \"error\""},
        {"message", R"({"message": "m", "title": ["t"]})",
         "Invalid arguments for plugin:dialog|message: `title` must be a text"},
        {"ask", "[]", "Invalid arguments for plugin:dialog|ask: the arguments must be a JSON object"},
        {"ask", "{\"message\":", "Invalid arguments for plugin:dialog|ask: the arguments are not valid JSON"},
        {"open", R"({"directory": "yes"})",
         "Invalid arguments for plugin:dialog|open: `directory` must be true or false"},
        {"open", R"({"multiple": 1})",
         "Invalid arguments for plugin:dialog|open: `multiple` must be true or false"},
        {"save", R"({"defaultPath": 3})",
         "Invalid arguments for plugin:dialog|save: `defaultPath` must be a text"},
        {"confirm", "{}", "Unknown command plugin:dialog|confirm"},
    };
    // Each bad call must be refused before handle returns, with no dialog shown.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
        Answer answer;
        plugin_.handle(c.command, c.args, into(answer));
        // The reply must already have run when handle returns; a reply queued for later would
        // leave answer empty here.
        ASSERT_TRUE(answer.has_value()) << "not answered at once";
        ASSERT_FALSE(answer->has_value());
        EXPECT_EQ(answer->error().message, c.error);
        // Only the unknown command gets UnknownCommand; every argument error is InvalidArguments.
        EXPECT_EQ(answer->error().code,
                  c.command == "confirm" ? ErrorCode::UnknownCommand : ErrorCode::InvalidArguments);
    }
    // A short pump gives a wrongly created window time to become visible before the check.
    pump_for(50ms);
    EXPECT_EQ(toplevel_titled("Brindle"), nullptr);
}

// The script's behaviour is tested under Node (dialog_page_script_test.mjs) on the source file; this checks
// that the build carries that file byte for byte.
TEST(DialogPageScript, IsTheSourceFileByteForByte) {
    // The file is read in binary mode, so its bytes, line endings included, are compared
    // unchanged.
    std::ifstream file(BRINDLE_DIALOG_SCRIPT_SOURCE, std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string source{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // The non-empty check keeps two empty texts from passing the comparison.
    EXPECT_FALSE(source.empty());
    EXPECT_EQ(dialog_page_script(), source);
}

} // namespace
} // namespace brindle::gtk
