#pragma once

#include "platform/ColorScheme.h"

#include <QObject>
#include <QPalette>
#include <memory>

class QQuickWindow;

// The palette a window's controls and the views' Theme are drawn from, kept up to date as the
// desktop changes: Qt's own (the platform theme's or the style's, KDE's colour scheme among them)
// while it agrees with the desktop's light or dark preference, and one of the window's own where
// it does not (GNOME says dark, while Qt, with no platform theme there, has a light palette).
class WindowPalette final : public QObject {
    Q_OBJECT

public:
    // Follows `scheme` and Qt's palette for `window`, whose child it becomes.
    WindowPalette(QQuickWindow* window, std::unique_ptr<ColorScheme> scheme);

    // What a window shows under `preference`, Qt's palette being `qt`.
    [[nodiscard]] static QPalette chosen(ColorScheme::Preference preference, const QPalette& qt);
    [[nodiscard]] static bool isDark(const QPalette& palette);
    // The window's own, for a desktop whose preference Qt's palette does not follow.
    [[nodiscard]] static QPalette ownDark();
    [[nodiscard]] static QPalette ownLight();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply();

    QQuickWindow* m_window;
    std::unique_ptr<ColorScheme> m_scheme;
};
