#include "CommandLine.h"
#include "model/BrowserModel.h"
#include "platform/RenderingChoice.h"
#include "protocol/CurlTransport.h"
#include "ui/MainWindow.h"
#include "ui/Translations.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

// The application: one model for the whole run, one window showing it, and a clean shutdown of
// the model's tasks and client when the application quits.
int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = answerCommandLine(argc, argv))
        return *exitCode;
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Orrila"));
    QGuiApplication::setApplicationName(QStringLiteral("Orrila"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orrila"));
    QGuiApplication::setApplicationVersion(QStringLiteral(ORRILA_VERSION));
    // The network module is opened and checked now and loaded from that descriptor by the first
    // session: a package upgrade meanwhile cannot swap it for one of another build.
    static_cast<void>(CurlTransportModule::program());
    installTranslations(app);
    // The application id: the desktop entry's file name and the icon's name.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.orrila.Orrila"));
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("org.orrila.Orrila"),
                                                    QIcon(QStringLiteral(":/icons/orrila.svg"))));

    // Declared before the engine, so the views are gone before the model is.
    BrowserModel model;
    shutDownOnQuit(app, model);

    chooseRendering();
    QQmlApplicationEngine engine;
    if (!loadMainWindow(engine, model))
        return 1;
    return QGuiApplication::exec();
}
