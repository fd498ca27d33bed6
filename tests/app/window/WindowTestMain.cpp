// The window suite needs one QApplication for the whole run. The locale is fixed before it
// exists, since Qt reads the system locale once: English unless SONIMAGE_TEST_LOCALE names
// another (the Japanese cases run this executable again with it).
#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    const char* locale = std::getenv("SONIMAGE_TEST_LOCALE");
    setenv("LC_ALL", locale ? locale : "C.UTF-8", 1);
    setenv("LANG", locale ? locale : "C.UTF-8", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
