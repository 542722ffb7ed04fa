// Every test program runs inside a headless application with the guard and
// the scripted modal seam, so no test ever blocks on a window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/Application.h"
#include "support/ScriptedModal.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Uploads, saves and opens are recorded in the history: never in the
    // user's own.
    char dataHome[] = "/tmp/qx-test-data-XXXXXX";
    if (mkdtemp(dataHome))
        setenv("XDG_DATA_HOME", dataHome, 1);
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    TApplication::setApplicationName(QStringLiteral("Quadrelix"));
    InstallScriptedModal();
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(dataHome, ignored);
    return result;
}
