/*
 * Opens the main QML window over the model that the base fixture sets up, then reads and drives it
 * through object names. Lookups go through find, and item narrows the result to something that can
 * be drawn and clicked. A click first waits for a frame so that its coordinates match the final
 * layout, and typed text reaches the window as key events once the field has focus. The base
 * fixture is set up before the window opens and torn down after it closes, because the QML reads
 * the model.
 */
#include "support/WindowFixture.h"

#include "ui/MainWindow.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QSignalSpy>

namespace {

// Depth first, the object itself before its descendants. Items are searched by visual children and
// then by QObject children, because the two parents can differ: a delegate may hang in the visual
// tree without being a QObject child of the item around it.
QObject* findIn(QObject* object, const QString& name) {
    if (object->objectName() == name)
        return object;
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems())
            if (QObject* found = findIn(child, name))
                return found;
    }
    for (QObject* child : object->children())
        if (QObject* found = findIn(child, name))
            return found;
    return nullptr;
}

} // namespace

void WindowFixture::SetUp() {
    ModelFixture::SetUp();
    openWindow();
}

void WindowFixture::TearDown() {
    closeWindow();
    ModelFixture::TearDown();
}

void WindowFixture::openWindow() {
    // Makes a second call replace the window: the old engine is gone before the new one loads.
    closeWindow();
    engine = std::make_unique<QQmlApplicationEngine>();
    window = loadMainWindow(*engine, *model);
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
}

void WindowFixture::closeWindow() {
    window = nullptr;
    engine.reset();
    // Objects given to deleteLater wait for an event loop to delete them. Sending those events
    // here, with null meaning every receiver, removes them before the model goes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QObject* WindowFixture::find(const QString& name) const {
    if (!window)
        return nullptr;
    // With a duplicate name, a match under the content item wins over one held elsewhere by the
    // window.
    if (QObject* found = findIn(window->contentItem(), name))
        return found;
    return findIn(window, name);
}

QQuickItem* WindowFixture::item(const QString& name) const {
    return qobject_cast<QQuickItem*>(find(name));
}

QString WindowFixture::contentName() const {
    const QObject* loader = find(QStringLiteral("content"));
    // An empty result covers three cases: no loader, nothing loaded, or a loaded object without a
    // name.
    const auto* shown = loader ? loader->property("item").value<QObject*>() : nullptr;
    return shown ? shown->objectName() : QString();
}

QString WindowFixture::footerText() const {
    return find(QStringLiteral("footerText"))->property("text").toString();
}

QColor WindowFixture::footerColor() const {
    return find(QStringLiteral("footerText"))->property("color").value<QColor>();
}

QColor WindowFixture::themeColor(const char* name) const {
    QQmlExpression expression(qmlContext(view()), view(),
                              QStringLiteral("Theme.") + QLatin1String(name));
    return expression.evaluate().value<QColor>();
}

bool WindowFixture::isShown(const QString& name) const {
    const QQuickItem* found = item(name);
    // isVisible is the effective value, so a hidden ancestor also makes this false.
    return found && found->isVisible();
}

bool WindowFixture::isEnabled(const QString& name) const {
    const QQuickItem* found = item(name);
    return found && found->isVisible() && found->isEnabled();
}

bool WindowFixture::click(const QString& name) {
    return click(item(name));
}

bool WindowFixture::click(QQuickItem* target) {
    if (!target || !target->isVisible())
        return false;
    settle();
    // Mapped after the wait, which may have moved the item. Unscaled, an 80 x 20 item at (100, 50)
    // is clicked at (140, 60).
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

void WindowFixture::settle() {
    // Layouts and popups take their final geometry in the polish before a frame.
    QSignalSpy frame(window, &QQuickWindow::frameSwapped);
    // The spy is already connected, so this frame cannot be missed. The wait gives up after five
    // seconds without failing the test.
    window->update();
    frame.wait(5000);
}

void WindowFixture::typeInto(const QString& name, const QString& text) {
    QQuickItem* field = item(name);
    ASSERT_NE(field, nullptr);
    field->forceActiveFocus();
    for (const QChar c : text) {
        // A backspace in the text is pressed as a key: "ab\bc" typed into an empty field leaves
        // "ac".
        if (c == u'\b') {
            QTest::keyClick(window, Qt::Key_Backspace);
            continue;
        }
        // Qt's letter keys have the upper-case ASCII codes, so 'a' (0x61) is sent as Key_A (0x41).
        // The event's text keeps the case, and carries characters outside ASCII that have no key
        // code here.
        const auto code = c.unicode() < 0x80 ? Qt::Key(c.toUpper().unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Click, window, code, QString(c), Qt::NoModifier);
    }
}

void WindowFixture::key(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(window, key, modifiers);
}

void WindowFixture::showTab(int tab) {
    view()->setProperty("tab", tab);
    QCoreApplication::processEvents();
}
