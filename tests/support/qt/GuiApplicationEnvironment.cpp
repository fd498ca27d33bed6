// One Qt GUI application for the whole suite: font lists, text drawing and processes need
// it, and Qt allows only one per process.
#include "settings/Fonts.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // ctest passes only the first entry of a test's environment list, so the platform is
        // chosen here too: the suite needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        if (!QCoreApplication::instance())
            FApplication = std::make_unique<QGuiApplication>(FArgc, FArgv);
        sonimage::workflow::InstallFontSubstitutions();
    }
    void TearDown() override { FApplication.reset(); }

private:
    int FArgc = 1;
    char FName[14] = "test_workflow";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QGuiApplication> FApplication;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

} // namespace
