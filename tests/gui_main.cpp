// GoogleTest's main for the tests that need GTK: a display is required (the
// test command runs them inside Xvfb).
#include <gtest/gtest.h>
#include <gtkmm/main.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS(); // the build lists the tests without a display
    if (!std::getenv("DISPLAY")) {
        std::fputs("These tests need an X display; run them under xvfb-run.\n", stderr);
        return 1;
    }
    std::setlocale(LC_ALL, "");
    Gtk::Main kit(argc, argv);
    return RUN_ALL_TESTS();
}
