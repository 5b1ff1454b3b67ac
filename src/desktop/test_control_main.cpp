// Brindle with the desktop tests' control socket (shell/gtk/test_control.hpp): the same start as the
// `brindle` executable, built only for the end-to-end suite, the desktop tests and the desktop figures, so
// that no user's build can let a script drive the page's commands from outside.

#include "desktop/desktop_run.hpp"
#include "shell/gtk/test_control.hpp"

int main() {
    brindle::desktop::run(brindle::gtk::start_test_control);
}
