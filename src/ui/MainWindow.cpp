/*
 * Prepares a QML engine, loads the main window onto it and ties both to the browser model.
 * loadMainWindow calls prepareEngine itself, so the image providers and accessibility hooks are in
 * place before any view is built. It then connects clipboard activation requests and the palette
 * to the window it found.
 */
#include "ui/MainWindow.h"

#include "ui/Announcement.h"

#include "model/BrowserModel.h"
#include "model/ClipboardTransfer.h"
#include "platform/WindowActivation.h"
#include "ui/QuickItemAccessible.h"
#include "ui/SymbolImageProvider.h"
#include "ui/ThumbnailProvider.h"
#include "ui/WindowPalette.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QUrl>

// Generated with the module; referring to it keeps the static library's type registrations linked.
void qml_register_types_Orrila();

void prepareEngine(QQmlEngine& engine, BrowserModel& model) {
    // Being volatile, the pointer can't be optimised away along with the reference.
    volatile auto registration = &qml_register_types_Orrila;
    Q_UNUSED(registration)
    installQuickItemAccessible();
    installAnnouncementAccessible();
    SymbolImageProvider::ensureFallbackTheme();
    // The engine takes ownership of the providers.
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
    engine.addImageProvider(QStringLiteral("thumbnail"), new ThumbnailProvider(model));
}

void shutDownOnQuit(QCoreApplication& app, BrowserModel& model) {
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &model, [&model] { model.shutdown(); },
        Qt::SingleShotConnection);
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, BrowserModel& model) {
    prepareEngine(engine, model);
    // Initial properties reach only root objects created afterwards, so they are set before
    // load().
    engine.setInitialProperties({{QStringLiteral("browserModel"), QVariant::fromValue(&model)}});
    engine.load(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Orrila/Main.qml")));
    const QList<QObject*> roots = engine.rootObjects();
    QQuickWindow* window =
        roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constLast());
    if (window == nullptr)
        return nullptr;
    // With the window as context, the connection ends when the window is destroyed, and the
    // captured pointer isn't used after that.
    QObject::connect(model.clipboard(), &ClipboardTransfer::activationRequested, window,
                     [window](const QString& token) { WindowActivation::activate(window, token); });
    // Dark when the desktop is, from the first frame on and whenever it changes.
    new WindowPalette(window, makeColorScheme());
    return window;
}
