#pragma once

#include "support/ModelFixture.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <memory>

// The real main window (offscreen) over the fixture's model, with ways to find its items by
// objectName and to click and type into them like a user.
class WindowFixture : public ModelFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the window over the current model (after makeModel, open it again).
    void openWindow();
    void closeWindow();

    // The first item (or other object) with this objectName, anywhere in the window, popups
    // included; null when there is none.
    [[nodiscard]] QObject* find(const QString& name) const;
    [[nodiscard]] QQuickItem* item(const QString& name) const;
    // The item the content area shows now.
    [[nodiscard]] QString contentName() const;
    [[nodiscard]] QString footerText() const;
    [[nodiscard]] QColor footerColor() const;
    [[nodiscard]] QColor themeColor(const char* name) const;
    [[nodiscard]] bool isShown(const QString& name) const;
    [[nodiscard]] bool isEnabled(const QString& name) const;
    [[nodiscard]] QObject* view() const { return find(QStringLiteral("browserView")); }

    // Waits for the next frame, so every pending layout is done.
    void settle();
    // A left click in the middle of the item; false when it is not there to click.
    bool click(const QString& name);
    bool click(QQuickItem* target);
    void typeInto(const QString& name, const QString& text);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void showTab(int tab);

    std::unique_ptr<QQmlApplicationEngine> engine;
    QQuickWindow* window = nullptr;
};
