#include <QGuiApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

// One application object for the whole test program: sockets, timers and coroutines need its
// event loop, and the views need a (offscreen) GUI application.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Preferences and standard folders of a test never touch the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("OrrilaTest"));
    QGuiApplication::setApplicationName(QStringLiteral("OrrilaTest"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
