#include "ui/Translations.h"

#include <QGuiApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// One application object for the whole test program: sockets, timers and coroutines need its
// event loop, and the views need a (offscreen) GUI application.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Preferences and standard folders of a test never touch the user's own, nor those of test
    // programs running at the same time: each process gets a home of its own.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/orrila-test-home-XXXXXX"));
    if (home.isValid())
        qputenv("HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("OrrilaTest"));
    QGuiApplication::setApplicationName(QStringLiteral("OrrilaTest"));
    // The texts as the program shows them.
    installTranslations(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
