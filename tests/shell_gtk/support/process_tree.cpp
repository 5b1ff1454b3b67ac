/*
 * Reads /proc to find the processes below a given pid. descendants builds a parent-to-child map
 * from every process's stat line and walks it from the root. web_processes keeps only the
 * descendants whose kernel name matches WebKit's truncated web process name.
 */
#include "support/process_tree.hpp"

#include <fstream>
#include <map>
#include <sstream>

namespace brindle::testing {

namespace fs = std::filesystem;

// A path that cannot be opened yields an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string comm_of(pid_t pid) {
    std::string name = read_text("/proc/" + std::to_string(pid) + "/comm");
    // The kernel ends comm with a newline, which is removed here.
    if (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

std::vector<pid_t> descendants(pid_t root) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // A process that ended in the meantime reads as empty, has no ')', and is skipped.
        const std::string stat = read_text(entry.path() / "stat");
        const auto end_of_name = stat.rfind(')');
        if (end_of_name == std::string::npos) {
            continue;
        }
        // The state and parent are read after the last ')', because the name may contain spaces
        // and parentheses.
        std::istringstream rest(stat.substr(end_of_name + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        // A multimap keeps every child of a parent. The root itself never goes into `found`.
        children.emplace(parent, static_cast<pid_t>(std::stoi(name)));
    }
    std::vector<pid_t> found;
    std::vector<pid_t> pending{root};
    // Depth-first walk with an explicit stack. Each process is added before its own children.
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        const auto [begin, end] = children.equal_range(pid);
        for (auto it = begin; it != end; ++it) {
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

std::vector<pid_t> web_processes(pid_t brindle) {
    std::vector<pid_t> web;
    for (const pid_t pid : descendants(brindle)) {
        if (comm_of(pid) == "WebKitWebProces") { // the kernel keeps 15 characters of the name
            web.push_back(pid);
        }
    }
    return web;
}

} // namespace brindle::testing
