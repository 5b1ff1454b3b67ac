#pragma once
// Child processes that Brindle starts and does not wait for (xdg-open, a settings program), and the
// children an earlier image of the process left behind when it replaced itself (the process plug-in's
// restart). Each is reaped by a small detached thread once it ends, so none lingers as a zombie; its
// exit status is discarded. This is the one place that starts and reaps such children.

#include <sys/types.h>

#include <expected>
#include <span>
#include <string>

namespace brindle::posix {

// Starts `argv[0]` (looked up through PATH when it holds no slash) with exactly `argv` as its argument
// vector, no shell in between, inheriting the environment and the standard streams, and reaps it in the
// background. The error is the system's text when it cannot be started.
std::expected<pid_t, std::string> start_detached(std::span<const std::string> argv);

// Reaps `pid`, a child of this process, in the background once it has ended.
void reap_in_background(pid_t pid);

// Reaps in the background every child this process has now. Called first thing at start, when every
// child is one an earlier image started before it replaced itself (execv keeps the process id and its
// children), and that nothing in this image knows to wait for.
void reap_inherited_children();

} // namespace brindle::posix
