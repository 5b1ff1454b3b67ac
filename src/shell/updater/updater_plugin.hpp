#pragma once
// The self-update plug-in ("updater") as the desktop shell registers it. Its page commands, each with the
// arguments {} and answered from the plug-in's own worker thread (the handler returns at once; commands
// run one after another in the order they came):
//
//   check                 -> null when the manifest offers nothing newer than the installed version, else
//                            {version, currentVersion, date?, body?} (date: the manifest's pub_date, body:
//                            its notes). The found update is remembered for the commands below.
//   download              -> null once the archive of the remembered update is downloaded and its
//                            signature verified; sends "brindle://update-progress" events
//                            {phase: "download", downloaded, total} (total null when the server does not
//                            announce it), the last with the whole size.
//   install               -> null once the downloaded archive, verified again, has replaced the installed
//                            executable; sends {phase: "install"} before and {phase: "done"} after, both
//                            with downloaded = total = the archive's size. "done" means installed: the
//                            page restarts the process through the process plug-in.
//   download_and_install  -> both in one command.
//
// Every refusal answers an error sentence for the user and leaves the installed executable as it was.

#include "shell/gtk/plugins/plugin_command.hpp"
#include "shell/updater/updater_config.hpp"

namespace brindle::updater {

inline constexpr std::string_view UPDATE_PROGRESS_EVENT = "brindle://update-progress";

// The returned commands share one plug-in; when the last copy is destroyed, a running transfer is
// cancelled (within about a second), every pending command is answered with an error, and the worker
// thread is joined. `emit` and every reply are called on that worker thread, so neither may wait for the
// thread that destroys the plug-in (the shell's emit and reply hand their work over and return).
brindle::gtk::PluginCommands make_updater_plugin(UpdaterConfig config, brindle::gtk::PluginEventSink emit);

} // namespace brindle::updater
