// The plug-in tests need GTK on an X display: run them under scripts/with-desktop.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr,
                     "The plug-in tests need an X11 display (run them under scripts/with-desktop).\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
