/*
 * Hands the program to the desktop runner; returns 0 afterwards.
 */
#include "desktop/desktop_run.hpp"

int main() {
    brindle::desktop::run();
}
