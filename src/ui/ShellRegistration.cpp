/*
 * Gives QML its "Orrila" module and loads the main window. Most Shell methods hand their arguments
 * to ViewRules, PhoneText or PlatformWords and keep nothing; the one piece of state is the
 * clipboard used for copying. Start-up runs in a fixed order: loadMainWindow registers the shell
 * and grid types, sets the initial property, then loads the QML, which needs all three.
 */
#include "ui/ShellRegistration.h"

#include "model/BrowserModel.h"
#include "platform/PlatformServices.h"
#include "text/PlatformWords.h"
#include "platform/SystemClipboard.h"
#include "ui/ConnectionDoctor.h"
#include "ui/GridRegistration.h"
#include "ui/PhoneText.h"
#include "ui/SymbolImageProvider.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimeZone>
#include <QUrl>

// A null clipboard is accepted and stays null until the first copy, so building a Shell does not
// touch the desktop's clipboard.
Shell::Shell(std::unique_ptr<SystemClipboard> clipboard, QObject* parent)
    : QObject(parent), m_clipboard(std::move(clipboard)) {}

Shell::~Shell() = default;

QString Shell::monospaceFamily() const {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QString Shell::sharingAdvice() const {
    return PlatformWords::sharingAdvice();
}

QString Shell::revealAction() const {
    return PlatformWords::revealAction();
}

QString Shell::sendClipboardAction() const {
    return PlatformWords::sendClipboardAction();
}

QString Shell::copyRefused() const {
    return PlatformWords::copyRefused();
}

ViewRules::Content Shell::content(bool hasSelection, bool paired, ViewRules::BrowserTab tab) const {
    return ViewRules::content(hasSelection, paired, tab);
}

QString Shell::footerText(ViewRules::BrowserTab tab, bool paired, const QString& message,
                          const QString& dragMessage, const QString& mode) const {
    return ViewRules::footerText({tab, paired, message, dragMessage, mode});
}

bool Shell::footerWarns(ViewRules::BrowserTab tab, const QString& message) const {
    // The tone is reduced to a bool: any tone other than warning answers false.
    return ViewRules::footerTone(tab, message) == ViewRules::FooterTone::warning;
}

ViewRules::RefreshAction Shell::refreshAction(ViewRules::BrowserTab tab) const {
    return ViewRules::refreshAction(tab);
}

bool Shell::refreshEnabled(ViewRules::BrowserTab tab, bool busy, bool smsBusy,
                           bool clipboardBusy) const {
    return ViewRules::refreshEnabled(tab, busy, smsBusy, clipboardBusy);
}

bool Shell::connectEnabled(const QString& code, bool busy) const {
    return ViewRules::connectEnabled(code, busy);
}

QString Shell::cleanCode(const QString& text) const {
    return ViewRules::cleanCode(text);
}

QString Shell::inertText(const QString& text) const {
    // PhoneText::shown runs first, on the raw text, and its result is then made inert; plain-text
    // controls use phoneText(), which stops after the first step.
    return ViewRules::inertText(PhoneText::shown(text));
}

QString Shell::phoneText(const QString& text) const {
    return PhoneText::shown(text);
}

QString Shell::identitySuffix(const QString& fingerprint) const {
    return ViewRules::identitySuffix(fingerprint);
}

QString Shell::smsTimeText(qint64 millisecondsSinceEpoch) const {
    // Locale and time zone are looked up on each call, so nothing about them is cached in Shell.
    return ViewRules::smsTimeText(millisecondsSinceEpoch, QLocale(), QTimeZone::systemTimeZone());
}

bool Shell::copyText(const QString& text) {
    // The desktop's clipboard is made on the first copy and kept for later ones. After
    // useClipboard() with null, the next copy makes a new one.
    if (!m_clipboard)
        m_clipboard = makeSystemClipboard();
    return m_clipboard->writeText(text);
}

void Shell::useClipboard(std::unique_ptr<SystemClipboard> clipboard) {
    // The previous clipboard is destroyed here, so a pointer to it must not be used afterwards.
    m_clipboard = std::move(clipboard);
}

void registerShellTypes(QQmlEngine& engine) {
    // The static's initialiser runs once per process, because type registrations are shared by
    // every engine. The image provider below belongs to a single engine and is therefore added on
    // each call.
    static const bool registered = [] {
        const char* uri = "Orrila";
        const QString madeByModel = QStringLiteral("The application creates the model.");
        // Uncreatable types can be named in QML, and their enums and attached properties used, but
        // instantiating one fails with this message.
        qmlRegisterUncreatableType<BrowserModel>(uri, 1, 0, "BrowserModel", madeByModel);
        qmlRegisterUncreatableType<PhoneSession>(uri, 1, 0, "PhoneSession", madeByModel);
        qmlRegisterUncreatableType<MediaListing>(uri, 1, 0, "MediaListing", madeByModel);
        qmlRegisterUncreatableType<SmsFeed>(uri, 1, 0, "SmsFeed", madeByModel);
        qmlRegisterUncreatableType<ClipboardTransfer>(uri, 1, 0, "ClipboardTransfer", madeByModel);
        qmlRegisterUncreatableType<DragHints>(uri, 1, 0, "DragHints", madeByModel);
        qmlRegisterUncreatableMetaObject(ViewRules::staticMetaObject, uri, 1, 0, "ViewRules",
                                         QStringLiteral("Only enumerations."));
        // The callback runs when an engine first needs the singleton, so each engine gets its own
        // Shell, which it owns and deletes. Each starts without a clipboard.
        qmlRegisterSingletonType<Shell>(
            uri, 1, 0, "Shell", [](QQmlEngine*, QJSEngine*) -> QObject* { return new Shell; });
        qmlRegisterSingletonType<ConnectionDoctor>(
            uri, 1, 0, "Doctor",
            [](QQmlEngine*, QJSEngine*) -> QObject* { return new ConnectionDoctor; });
        // Theme is written in QML, so it is registered by URL and its file must be in the
        // application's resources.
        qmlRegisterSingletonType(QUrl(QStringLiteral("qrc:/qml/Theme.qml")), uri, 1, 0, "Theme");
        SymbolImageProvider::ensureFallbackTheme();
        return true;
    }();
    Q_UNUSED(registered)
    engine.addImageProvider(QStringLiteral("symbol"), new SymbolImageProvider);
}

void shutDownOnQuit(QCoreApplication& app, BrowserModel& model) {
    // The single-shot connection is removed when it first fires, so a second aboutToQuit no longer
    // calls shutdown().
    QObject::connect(
        &app, &QCoreApplication::aboutToQuit, &model, [&model] { model.shutdown(); },
        Qt::SingleShotConnection);
}

QQuickWindow* loadMainWindow(QQmlApplicationEngine& engine, BrowserModel& model) {
    registerShellTypes(engine);
    registerGridTypes(engine, model);
    // Initial properties are applied while the root object is created, so they must be set before
    // load(). The variant holds a plain pointer, and the model stays owned by the caller.
    engine.setInitialProperties({{QStringLiteral("browserModel"), QVariant::fromValue(&model)}});
    engine.load(QUrl(QStringLiteral("qrc:/qml/Main.qml")));
    const QList<QObject*> roots = engine.rootObjects();
    // A failed load leaves the list empty, and constLast() must not be called on an empty list. A
    // root that is not a window also gives null, through the cast.
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(roots.constLast());
}
