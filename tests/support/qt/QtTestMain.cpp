// The main of every suite that uses Qt: one QApplication for the whole run (Qt allows one per
// process, and font lists, text drawing, processes and widgets need it), on the offscreen
// platform so no display is needed. The locale is fixed before it exists, since Qt reads the
// system's once: English unless SONIMAGE_TEST_LOCALE names another (the Japanese cases run
// their executable again with it).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* locale = std::getenv("SONIMAGE_TEST_LOCALE");
    setenv("LC_ALL", locale ? locale : "C.UTF-8", 1);
    setenv("LANG", locale ? locale : "C.UTF-8", 1);
    // ctest passes only the first entry of a test's environment list, so the platform is
    // chosen here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
