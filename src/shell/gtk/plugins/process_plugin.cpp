// The process plug-in. "restart" replaces the running image with the installed binary at once (execv)
// instead of waiting for the event loop to end:
// - a failure to start the binary can still be answered to the page, and Brindle keeps running;
// - nothing after the loop (the shell's quit path ends the process without unwinding under live threads)
//   has to know about a pending restart;
// - the X connection closes with the old image, so the new process finds the key grabs, the clipboard
//   and the tray free, as after any quit;
// - the old image's children (WebKit's web processes) stay children of the same process id and end when
//   their connections close; the new image reaps them at its start (posix::reap_inherited_children).
// The path is read from /proc/self/exe when the plug-in is made: an update that replaces the file leaves
// the link of the running process pointing at a deleted file, while the path read at start names the
// installed binary, new or not. The arguments are those of the start.

#include "shell/gtk/plugins/process_plugin.hpp"

#include "shell/gtk/plugins/plugin_args.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace brindle::gtk {

namespace {

constexpr std::string_view PROCESS_PLUGIN = "process";

struct Executable {
    std::string path; // empty when it could not be read
    std::vector<std::string> arguments;
};

Executable read_own_executable() {
    Executable executable;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t length = readlink("/proc/self/exe", link.data(), link.size());
    if (length > 0 && static_cast<std::size_t>(length) < link.size()) {
        executable.path.assign(link.data(), static_cast<std::size_t>(length));
    }
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string all{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    for (std::size_t start = 0; start < all.size();) {
        const auto end = all.find('\0', start);
        executable.arguments.push_back(
            all.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (executable.arguments.empty()) {
        executable.arguments.push_back(executable.path);
    }
    return executable;
}

std::string exit_code_error(const PluginArgs& args) {
    return args.error("`code` must be a whole number from 0 to 255");
}

void handle_exit(const PluginArgs& args, const std::function<void(int)>& exit_app,
                 const CommandReply& reply) {
    const auto code = args.optional_integer("code");
    if (!code) {
        // A number with a fraction, a text or the like: the same answer as a number out of range.
        reply(std::unexpected(invalid_plugin_arguments(exit_code_error(args))));
        return;
    }
    const long long value = code->value_or(0);
    // The process status keeps only the low eight bits: 256 would look like success.
    if (value < 0 || value > 255) {
        reply(std::unexpected(invalid_plugin_arguments(exit_code_error(args))));
        return;
    }
    reply("null");
    exit_app(static_cast<int>(value));
}

void handle_restart(const Executable& executable, const CommandReply& reply) {
    if (executable.path.empty()) {
        reply(std::unexpected("Brindle cannot restart: the path of its program is unknown"));
        return;
    }
    std::vector<char*> argv;
    for (const auto& a : executable.arguments) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    std::fflush(nullptr);
    // Descriptors opened without close-on-exec (pipes of helper tools, say) must not leak into the new
    // process; the standard streams stay.
    close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    execv(executable.path.c_str(), argv.data());
    const int error = errno;
    reply(std::unexpected("Brindle cannot restart " + executable.path + ": " + std::strerror(error)));
}

} // namespace

PluginCommands make_process_plugin(std::function<void(int code)> exit_app) {
    auto executable = std::make_shared<const Executable>(read_own_executable());
    return PluginCommands{std::string(PROCESS_PLUGIN),
                          [exit_app = std::move(exit_app), executable](
                              std::string_view command, std::string_view args_json, CommandReply reply) {
                              if (command != "exit" && command != "restart") {
                                  reply(std::unexpected(unknown_plugin_command(PROCESS_PLUGIN, command)));
                                  return;
                              }
                              const auto args =
                                  PluginArgs::parse("plugin:process|" + std::string(command), args_json);
                              if (!args) {
                                  reply(std::unexpected(invalid_plugin_arguments(std::move(args.error()))));
                                  return;
                              }
                              if (command == "exit") {
                                  handle_exit(*args, exit_app, reply);
                              } else {
                                  handle_restart(*executable, reply);
                              }
                          }};
}

} // namespace brindle::gtk
