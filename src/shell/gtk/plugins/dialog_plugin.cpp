// The dialog plug-in. Each dialog is shown and left to the main loop: its "response" signal answers the
// page and destroys it, so the loop never waits in a nested run of its own. The answer is bound to the
// signal handler's data, whose destroy notification answers a dialog that went away without a response
// (its parent was destroyed, say): every call is answered exactly once.

#include "shell/gtk/plugins/dialog_plugin.hpp"

#include "shell/gtk/plugins/plugin_args.hpp"

#include <brindle_dialog_script.hpp>

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace brindle::gtk {

namespace {

constexpr std::string_view DIALOG_PLUGIN = "dialog";
constexpr const char* DEFAULT_TITLE = "Brindle";

enum class DialogKind : std::uint8_t { Message, Ask, Open, Save };

// Each shown dialog owns one of these through its "response" handler's data, from show until
// on_handler_destroyed frees it.
struct PendingAnswer {
    DialogKind kind;
    bool multiple = false;
    std::optional<CommandReply> reply;

    // Takes the reply out and empties the optional before calling it, so only the first of the
    // response and the destroy notification reaches the page, and any later call does nothing.
    void answer(std::expected<std::string, std::string> value) {
        if (reply) {
            auto once = std::move(*reply);
            reply.reset();
            once(std::move(value));
        }
    }
};

// A path is handed to the page as a JSON text, which must be valid UTF-8.
std::expected<nlohmann::json, std::string> path_value(const char* path) {
    nlohmann::json value = std::string(path);
    try {
        // Only writing the text checks its encoding.
        (void)value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::unexpected("the chosen path is not valid UTF-8 text");
    }
    return value;
}

// Copies the chooser's filenames, then answers with JSON text: an array when `multiple` is set,
// even for one file, otherwise the first path alone. For example, one file "/tmp/a.txt" gives
// "[\"/tmp/a.txt\"]" with `multiple` and "\"/tmp/a.txt\"" without it.
std::expected<std::string, std::string> chosen_paths(GtkFileChooser* chooser, bool multiple) {
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    std::vector<std::string> paths;
    for (GSList* n = names; n != nullptr; n = n->next) {
        paths.emplace_back(static_cast<const char*>(n->data));
    }
    // The list and every string in it belong to the caller; they are freed once copied into
    // `paths`.
    g_slist_free_full(names, g_free);
    if (paths.empty()) {
        // The chooser leaves out what is not a local file, such as a network location.
        return std::unexpected("Brindle can only use files on this computer");
    }
    nlohmann::json value = nlohmann::json::array();
    for (const auto& p : paths) {
        // Any path that fails the UTF-8 check fails the whole answer, not just that entry.
        auto one = path_value(p.c_str());
        if (!one) {
            return std::unexpected(one.error());
        }
        value.push_back(std::move(*one));
    }
    // front() is reached only with a non-empty `paths`, checked above.
    return multiple ? value.dump() : value.front().dump();
}

// Turns a response into the JSON text the page receives. A message answers "null" whatever closed
// it. An ask answers "true" only for OK, so Cancel or closing the window gives "false". A chooser
// answers paths only on ACCEPT.
std::expected<std::string, std::string> answer_for(const PendingAnswer& pending, GtkDialog* dialog,
                                                   gint response) {
    switch (pending.kind) {
    case DialogKind::Message:
        return "null";
    case DialogKind::Ask:
        return response == GTK_RESPONSE_OK ? "true" : "false";
    case DialogKind::Open:
    case DialogKind::Save:
        if (response != GTK_RESPONSE_ACCEPT) {
            return "null";
        }
        return chosen_paths(GTK_FILE_CHOOSER(dialog), pending.multiple);
    }
    // Reached only for a value outside the four kinds.
    return "null";
}

// Answers before destroying the dialog. The chooser must still exist when chosen_paths reads it.
// The handler's destroy notification then finds the reply already taken and only frees the
// PendingAnswer.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingAnswer*>(data);
    pending->answer(answer_for(*pending, dialog, response));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs once, when the "response" handler is disconnected, and takes back the ownership that show
// released.
void on_handler_destroyed(gpointer data, GClosure* /*closure*/) {
    std::unique_ptr<PendingAnswer> pending(static_cast<PendingAnswer*>(data));
    // Gone without a response: the answer a closed dialog gives.
    pending->answer(pending->kind == DialogKind::Ask ? "false" : "null");
}

// A dialog is modal for the parent while the parent is on screen; otherwise (Brindle's main window is
// hidden most of the time) it is centred on the screen, still modal for Brindle's own windows.
GtkWindow* visible_parent(const std::function<GtkWindow*()>& parent) {
    // An empty function counts as no parent.
    GtkWindow* window = parent ? parent() : nullptr;
    if (window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window))) {
        return window;
    }
    return nullptr;
}

void show(GtkWidget* dialog, GtkWindow* parent, std::unique_ptr<PendingAnswer> pending) {
    // Modal with or without a parent, so Brindle's own windows take no input while the dialog is
    // up.
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
        // If the parent is destroyed, the dialog goes too without a response, and
        // on_handler_destroyed gives the closed-dialog answer.
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    }
    // The released pointer now belongs to the signal connection; on_handler_destroyed is its only
    // owner from here on.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), pending.release(),
                          on_handler_destroyed, GConnectFlags{});
    // Returns at once; the answer comes later through on_response or the destroy notification.
    gtk_window_present(GTK_WINDOW(dialog));
}

// An absent `kind` and "info" both give an information dialog. Any other text, such as "notice",
// is an argument error naming the three choices.
std::expected<GtkMessageType, std::string> message_type(const PluginArgs& args) {
    const auto kind = args.optional_text("kind");
    if (!kind) {
        return std::unexpected(kind.error());
    }
    // The outer check was for a failed read; here the inner optional tells an absent `kind` from a
    // given one.
    if (!*kind || **kind == "info") {
        return GTK_MESSAGE_INFO;
    }
    if (**kind == "warning") {
        return GTK_MESSAGE_WARNING;
    }
    if (**kind == "error") {
        return GTK_MESSAGE_ERROR;
    }
    return std::unexpected(args.error("`kind` must be \"info\", \"warning\" or \"error\""));
}

// The message and the title, the two arguments "message" and "ask" share.
struct MessageText {
    std::string message;
    std::string title;
};

// `message` is required. A missing `title` falls back to DEFAULT_TITLE, while a malformed one is
// an error.
std::expected<MessageText, std::string> message_text(const PluginArgs& args) {
    auto message = args.text("message");
    if (!message) {
        return std::unexpected(message.error());
    }
    auto title = args.optional_text("title");
    if (!title) {
        return std::unexpected(title.error());
    }
    return MessageText{std::move(*message), title->value_or(DEFAULT_TITLE)};
}

// `reply` is moved into the PendingAnswer only once a dialog is made. Every early return leaves it
// with the caller, which then answers the argument error.
ShellResult show_message(const PluginArgs& args, GtkWindow* parent, bool ask, CommandReply& reply) {
    auto text = message_text(args);
    if (!text) {
        return std::unexpected(text.error());
    }
    // An ask is always a question with OK and Cancel; its `kind` is never read or checked.
    GtkMessageType type = GTK_MESSAGE_QUESTION;
    if (!ask) {
        auto kind = message_type(args);
        if (!kind) {
            return std::unexpected(kind.error());
        }
        type = *kind;
    }
    // The message goes in as an argument of "%s", never as a format or as markup.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, ask ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                               "%s", text->message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), text->title.c_str());
    // Enter chooses OK, which for an ask answers "true".
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    show(dialog, parent,
         std::make_unique<PendingAnswer>(
             PendingAnswer{ask ? DialogKind::Ask : DialogKind::Message, false, std::move(reply)}));
    return {};
}

ShellResult show_open(const PluginArgs& args, GtkWindow* parent, CommandReply& reply) {
    const auto title = args.optional_text("title");
    if (!title) {
        return std::unexpected(title.error());
    }
    // Both flags are optional, and a missing one means false.
    const auto directory = args.optional_flag("directory");
    if (!directory) {
        return std::unexpected(directory.error());
    }
    const auto multiple = args.optional_flag("multiple");
    if (!multiple) {
        return std::unexpected(multiple.error());
    }
    const bool folders = directory->value_or(false);
    const char* default_title = folders ? "Choose a folder" : "Open";
    // The null pointer ends GTK's list of button label and response pairs. Only the second button
    // gives ACCEPT, the one response that yields paths.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title->value_or(default_title).c_str(), parent,
        folders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
        GTK_RESPONSE_CANCEL, folders ? "_Choose" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), multiple->value_or(false));
    // Local-only choosers give file paths; chosen_paths turns an empty result into an error.
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    show(dialog, parent,
         std::make_unique<PendingAnswer>(
             PendingAnswer{DialogKind::Open, multiple->value_or(false), std::move(reply)}));
    return {};
}

ShellResult show_save(const PluginArgs& args, GtkWindow* parent, CommandReply& reply) {
    const auto title = args.optional_text("title");
    if (!title) {
        return std::unexpected(title.error());
    }
    const auto default_path = args.optional_text("defaultPath");
    if (!default_path) {
        return std::unexpected(default_path.error());
    }
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title->value_or("Save").c_str(), parent, GTK_FILE_CHOOSER_ACTION_SAVE,
                                    "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK asks before accepting a name that already exists, so an accepted save may mean replacing
    // a file.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // An empty `defaultPath` is treated like an absent one, leaving the chooser's own folder and
    // no name.
    if (*default_path && !(*default_path)->empty()) {
        const std::string& path = **default_path;
        // An existing folder opens the chooser there without proposing a file name.
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, path.c_str());
        } else {
            // For example, "/tmp/report.txt" gives folder "/tmp" and name "report.txt". A bare
            // "report.txt" gives folder ".", so only the name is set and the chooser keeps its own
            // folder.
            gchar* folder = g_path_get_dirname(path.c_str());
            gchar* name = g_path_get_basename(path.c_str());
            if (g_strcmp0(folder, ".") != 0) {
                gtk_file_chooser_set_current_folder(chooser, folder);
            }
            gtk_file_chooser_set_current_name(chooser, name);
            // Both strings come from GLib allocations and are freed with g_free after use.
            g_free(folder);
            g_free(name);
        }
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    show(dialog, parent,
         std::make_unique<PendingAnswer>(PendingAnswer{DialogKind::Save, false, std::move(reply)}));
    return {};
}

} // namespace

// Each call is answered either at once, with an error, or later, when its dialog closes.
PluginCommands make_dialog_plugin(std::function<GtkWindow*()> parent) {
    return PluginCommands{std::string(DIALOG_PLUGIN),
                          [parent = std::move(parent)](std::string_view command, std::string_view args_json,
                                                       CommandReply reply) {
                              // This name only labels the argument errors that PluginArgs reports,
                              // for example "plugin:dialog|open".
                              const std::string name = "plugin:dialog|" + std::string(command);
                              const bool known = command == "message" || command == "ask" ||
                                                 command == "open" || command == "save";
                              // Unknown commands are refused before their arguments are parsed.
                              if (!known) {
                                  reply(std::unexpected(unknown_plugin_command(DIALOG_PLUGIN, command)));
                                  return;
                              }
                              auto args = PluginArgs::parse(name, args_json);
                              if (!args) {
                                  reply(std::unexpected(invalid_plugin_arguments(std::move(args.error()))));
                                  return;
                              }
                              // The parent is looked up on every call, so whether the window is
                              // visible at that moment decides between a parented dialog and a
                              // screen-centred one.
                              GtkWindow* window = visible_parent(parent);
                              ShellResult shown;
                              if (command == "message" || command == "ask") {
                                  shown = show_message(*args, window, command == "ask", reply);
                              } else if (command == "open") {
                                  shown = show_open(*args, window, reply);
                              } else {
                                  // Only "save" is left here, since unknown commands returned
                                  // above.
                                  shown = show_save(*args, window, reply);
                              }
                              // On an argument error no dialog exists and the reply has not moved.
                              if (!shown) {
                                  reply(std::unexpected(invalid_plugin_arguments(std::move(shown.error()))));
                              }
                          }};
}

std::string_view dialog_page_script() {
    const auto& bytes = embedded::dialog_page_script_js;
    // Views the embedded bytes as characters without copying, so the view lasts only as long as
    // that array.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace brindle::gtk
