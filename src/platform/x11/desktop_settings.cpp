/*
 * Opens the desktop's accessibility or keyboard settings by starting one program from a fixed
 * table of desktop name, program and arguments. open_first puts the entries whose desktop appears
 * in XDG_CURRENT_DESKTOP first, looks each program up along PATH, and starts the first one found,
 * detached. An error in starting it is returned without trying later entries; when none is
 * installed, the error names every program in the table.
 */
#include "platform/x11/desktop_settings.hpp"

#include "platform/posix/child_process.hpp"

#include <algorithm>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace brindle::x11 {

namespace {

// Built once, on the first call; its order decides between programs when none or several match the
// running desktop.
const std::vector<SettingsProgram>& accessibility_programs() {
    static const std::vector<SettingsProgram> programs{
        {"GNOME", "gnome-control-center", {"universal-access"}},
        {"KDE", "systemsettings", {"kcm_access"}},
        {"XFCE", "xfce4-accessibility-settings", {}},
        {"MATE", "mate-at-properties", {}},
        {"X-Cinnamon", "cinnamon-settings", {"universal-access"}},
    };
    return programs;
}

const std::vector<SettingsProgram>& keyboard_programs() {
    static const std::vector<SettingsProgram> programs{
        {"GNOME", "gnome-control-center", {"keyboard"}},   {"KDE", "systemsettings", {"kcm_keyboard"}},
        {"XFCE", "xfce4-keyboard-settings", {}},           {"MATE", "mate-keyboard-properties", {}},
        {"X-Cinnamon", "cinnamon-settings", {"keyboard"}},
    };
    return programs;
}

// The executable `program` in the search path; empty when there is none.
std::string find_in_path(const std::string& program, const std::string& path) {
    std::string_view rest = path;
    // An empty entry, as in "/usr/bin::/bin" or a leading colon, is searched as the current
    // directory; an empty entry after a trailing colon is never reached, because the loop ends
    // once `rest` is empty.
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + program;
        struct stat info {};
        // Only a regular file this process may execute counts, so a directory with the program's
        // name is passed over.
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool lists_desktop(const std::string& current, const std::string& desktop) {
    std::string_view rest = current;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        // Matches whole entries only: "ubuntu:GNOME" lists "GNOME", but "GNOME-Flashback" does
        // not.
        if (rest.substr(0, colon) == desktop) {
            return true;
        }
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    return false;
}

} // namespace

std::expected<void, std::string> DesktopSettings::open_accessibility_settings() {
    return open_first(accessibility_programs(), "accessibility");
}

std::expected<void, std::string> DesktopSettings::open_input_monitoring_settings() {
    return open_first(keyboard_programs(), "keyboard");
}

std::expected<void, std::string> DesktopSettings::open_first(const std::vector<SettingsProgram>& programs,
                                                             const char* what) {
    const std::string current = environment_.variable("XDG_CURRENT_DESKTOP").value_or("");
    // The running desktop's own program first, the others in their order.
    std::vector<const SettingsProgram*> order;
    // Two passes keep table order within each group: with "KDE" running, the order is KDE, GNOME,
    // XFCE, MATE, X-Cinnamon; an unset variable matches nothing and leaves table order.
    for (const bool own : {true, false}) {
        for (const SettingsProgram& p : programs) {
            if (lists_desktop(current, p.desktop) == own) {
                order.push_back(&p);
            }
        }
    }
    const std::string path = environment_.variable("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    for (const SettingsProgram* p : order) {
        const std::string executable = find_in_path(p->program, path);
        if (executable.empty()) {
            continue;
        }
        std::vector<std::string> args{executable};
        args.insert(args.end(), p->arguments.begin(), p->arguments.end());
        // A program that is found but fails to start ends the search with its error.
        if (auto started = posix::start_detached(args); !started) {
            return std::unexpected(p->program + ": " + started.error());
        }
        return {};
    }
    std::string names;
    for (const SettingsProgram& p : programs) {
        names += names.empty() ? p.program : ", " + p.program;
    }
    return std::unexpected("this desktop has no " + std::string(what) +
                           " settings program installed (looked for " + names + ")");
}

} // namespace brindle::x11
