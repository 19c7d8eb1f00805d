#include "model/BrowserModel.h"
#include "platform/RenderingChoice.h"
#include "ui/ShellRegistration.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

// The application: one model for the whole run, one window showing it, and a clean shutdown of
// the model's tasks and client when the application quits.
int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("Orrila"));
    QGuiApplication::setApplicationName(QStringLiteral("Orrila"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Orrila"));
    QGuiApplication::setDesktopFileName(QStringLiteral("orrila"));
    QGuiApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("orrila"), QIcon(QStringLiteral(":/icons/orrila.svg"))));

    // Declared before the engine, so the views are gone before the model is.
    BrowserModel model;
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &model, [&model] { model.shutdown(); },
        Qt::SingleShotConnection);

    chooseRendering();
    QQmlApplicationEngine engine;
    if (!loadMainWindow(engine, model))
        return 1;
    return QGuiApplication::exec();
}
