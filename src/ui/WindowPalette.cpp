#include "ui/WindowPalette.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <utility>

namespace {

constexpr std::pair<QPalette::ColorGroup, const char*> kGroups[] = {
    {QPalette::Inactive, "inactive"}, {QPalette::Disabled, "disabled"}};

constexpr std::pair<QPalette::ColorRole, const char*> kRoles[] = {
    {QPalette::Window, "window"},
    {QPalette::WindowText, "windowText"},
    {QPalette::Base, "base"},
    {QPalette::AlternateBase, "alternateBase"},
    {QPalette::Text, "text"},
    {QPalette::Button, "button"},
    {QPalette::ButtonText, "buttonText"},
    {QPalette::BrightText, "brightText"},
    {QPalette::Highlight, "highlight"},
    {QPalette::HighlightedText, "highlightedText"},
    {QPalette::PlaceholderText, "placeholderText"},
    {QPalette::ToolTipBase, "toolTipBase"},
    {QPalette::ToolTipText, "toolTipText"},
    {QPalette::Light, "light"},
    {QPalette::Midlight, "midlight"},
    {QPalette::Mid, "mid"},
    {QPalette::Dark, "dark"},
    {QPalette::Shadow, "shadow"},
    {QPalette::Link, "link"},
    {QPalette::LinkVisited, "linkVisited"},
};

struct Roles {
    QColor window, windowText, base, alternateBase, text, button, buttonText, highlight,
        highlightedText, placeholder, link, disabledText, light, midlight, mid, dark, shadow;
};

QPalette paletteOf(const Roles& roles) {
    QPalette palette(roles.buttonText, roles.button, roles.light, roles.dark, roles.mid, roles.text,
                     roles.text, roles.base, roles.window);
    palette.setColor(QPalette::WindowText, roles.windowText);
    palette.setColor(QPalette::BrightText, roles.windowText);
    palette.setColor(QPalette::AlternateBase, roles.alternateBase);
    palette.setColor(QPalette::Highlight, roles.highlight);
    palette.setColor(QPalette::HighlightedText, roles.highlightedText);
    palette.setColor(QPalette::PlaceholderText, roles.placeholder);
    palette.setColor(QPalette::Link, roles.link);
    palette.setColor(QPalette::LinkVisited, roles.link);
    palette.setColor(QPalette::Midlight, roles.midlight);
    palette.setColor(QPalette::Shadow, roles.shadow);
    palette.setColor(QPalette::ToolTipBase, roles.button);
    palette.setColor(QPalette::ToolTipText, roles.buttonText);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, roles.disabledText);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, roles.mid);
    return palette;
}

} // namespace

WindowPalette::WindowPalette(QQuickWindow* window, std::unique_ptr<ColorScheme> scheme)
    : QObject(window), m_window(window), m_scheme(std::move(scheme)) {
    connect(m_scheme.get(), &ColorScheme::preferenceChanged, this, &WindowPalette::apply);
    // A new palette from the platform theme or a style reaches every window as this event.
    m_window->installEventFilter(this);
    apply();
}

QPalette WindowPalette::chosen(ColorScheme::Preference preference, const QPalette& qt) {
    if (preference == ColorScheme::Preference::dark && !isDark(qt))
        return ownDark();
    if (preference == ColorScheme::Preference::light && isDark(qt))
        return ownLight();
    return qt;
}

bool WindowPalette::isDark(const QPalette& palette) {
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

QPalette WindowPalette::ownDark() {
    return paletteOf({.window = QColor(0x24, 0x24, 0x24),
                      .windowText = QColor(0xff, 0xff, 0xff),
                      .base = QColor(0x1e, 0x1e, 0x1e),
                      .alternateBase = QColor(0x2a, 0x2a, 0x2a),
                      .text = QColor(0xff, 0xff, 0xff),
                      .button = QColor(0x36, 0x36, 0x36),
                      .buttonText = QColor(0xff, 0xff, 0xff),
                      .highlight = QColor(0x1c, 0x71, 0xd8),
                      .highlightedText = QColor(0xff, 0xff, 0xff),
                      .placeholder = QColor(0xa3, 0xa3, 0xa3),
                      .link = QColor(0x78, 0xae, 0xed),
                      .disabledText = QColor(0xa3, 0xa3, 0xa3),
                      .light = QColor(0x4a, 0x4a, 0x4a),
                      .midlight = QColor(0x40, 0x40, 0x40),
                      .mid = QColor(0x2e, 0x2e, 0x2e),
                      .dark = QColor(0x18, 0x18, 0x18),
                      .shadow = QColor(0x00, 0x00, 0x00)});
}

QPalette WindowPalette::ownLight() {
    return paletteOf({.window = QColor(0xfa, 0xfa, 0xfa),
                      .windowText = QColor(0x1f, 0x1f, 0x1f),
                      .base = QColor(0xff, 0xff, 0xff),
                      .alternateBase = QColor(0xf4, 0xf4, 0xf4),
                      .text = QColor(0x1f, 0x1f, 0x1f),
                      .button = QColor(0xf0, 0xf0, 0xf0),
                      .buttonText = QColor(0x1f, 0x1f, 0x1f),
                      .highlight = QColor(0x1c, 0x71, 0xd8),
                      .highlightedText = QColor(0xff, 0xff, 0xff),
                      .placeholder = QColor(0x69, 0x69, 0x69),
                      .link = QColor(0x1a, 0x5f, 0xb4),
                      .disabledText = QColor(0x69, 0x69, 0x69),
                      .light = QColor(0xff, 0xff, 0xff),
                      .midlight = QColor(0xf6, 0xf6, 0xf6),
                      .mid = QColor(0xc0, 0xc0, 0xc0),
                      .dark = QColor(0xa0, 0xa0, 0xa0),
                      .shadow = QColor(0x60, 0x60, 0x60)});
}

bool WindowPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::ApplicationPaletteChange)
        apply();
    return QObject::eventFilter(watched, event);
}

void WindowPalette::apply() {
    QObject* palette = m_window->property("palette").value<QObject*>();
    if (palette == nullptr)
        return;
    const QPalette shown = chosen(m_scheme->preference(), QGuiApplication::palette());
    // Role by role through the palette's properties, as QML sets them: the palette's own (every
    // group, and the change is notified to bindings on it), then what the other groups differ in.
    for (const auto& [role, property] : kRoles)
        palette->setProperty(property, shown.color(QPalette::Active, role));
    for (const auto& [group, name] : kGroups) {
        QObject* colours = palette->property(name).value<QObject*>();
        if (colours == nullptr)
            continue;
        for (const auto& [role, property] : kRoles)
            colours->setProperty(property, shown.color(group, role));
    }
}
