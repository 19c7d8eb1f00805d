/*
 * Decides which palette a window shows and writes it into the window's QML palette object. The
 * constructor, the scheme's preferenceChanged signal and the window's ApplicationPaletteChange
 * event all lead to apply(), which passes the current preference and the application's palette to
 * chosen() and copies the result colour by colour. The application's palette is only read, so the
 * window's own colours never feed back into the next choice.
 */
#include "ui/WindowPalette.h"

#include <QEvent>
#include <QGuiApplication>
#include <QQuickWindow>
#include <utility>

namespace {

constexpr std::pair<QPalette::ColorGroup, const char*> kGroups[] = {
    {QPalette::Inactive, "inactive"}, {QPalette::Disabled, "disabled"}};

// A role reaches the window only through a row here, so one added to kOwn needs a row too. The
// strings must match the QML palette's property names: setProperty() with an unknown name merely
// creates a dynamic property.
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

// The window's own palettes, role by role: dark, light. Every text role reads at 4.5:1 or more
// on what it is drawn on (theme_contrast_test).
struct OwnRole {
    QPalette::ColorRole role;
    // Written as 0xRRGGBB with no alpha byte; QColor::fromRgb() ignores alpha, so the colours come
    // out opaque.
    QRgb dark;
    QRgb light;
};

constexpr OwnRole kOwn[] = {
    {QPalette::Window, 0x242424, 0xfafafa},
    {QPalette::WindowText, 0xffffff, 0x1f1f1f},
    {QPalette::Base, 0x1e1e1e, 0xffffff},
    {QPalette::AlternateBase, 0x2a2a2a, 0xf4f4f4},
    {QPalette::Text, 0xffffff, 0x1f1f1f},
    {QPalette::Button, 0x363636, 0xf0f0f0},
    {QPalette::ButtonText, 0xffffff, 0x1f1f1f},
    {QPalette::BrightText, 0xffffff, 0x1f1f1f},
    {QPalette::Highlight, 0x1c71d8, 0x1c71d8},
    {QPalette::HighlightedText, 0xffffff, 0xffffff},
    {QPalette::PlaceholderText, 0xa3a3a3, 0x696969},
    {QPalette::Link, 0x78aeed, 0x1a5fb4},
    {QPalette::LinkVisited, 0x78aeed, 0x1a5fb4},
    {QPalette::ToolTipBase, 0x363636, 0xf0f0f0},
    {QPalette::ToolTipText, 0xffffff, 0x1f1f1f},
    {QPalette::Light, 0x4a4a4a, 0xffffff},
    {QPalette::Midlight, 0x404040, 0xf6f6f6},
    {QPalette::Mid, 0x2e2e2e, 0xc0c0c0},
    {QPalette::Dark, 0x181818, 0xa0a0a0},
    {QPalette::Shadow, 0x000000, 0x606060},
};

// What differs for disabled controls.
constexpr OwnRole kOwnDisabled[] = {
    {QPalette::WindowText, 0xa3a3a3, 0x696969},
    {QPalette::Text, 0xa3a3a3, 0x696969},
    {QPalette::ButtonText, 0xa3a3a3, 0x696969},
    {QPalette::Highlight, 0x2e2e2e, 0xc0c0c0},
};

QPalette own(bool dark) {
    QPalette palette;
    for (const OwnRole& own : kOwn)
        palette.setColor(own.role, QColor::fromRgb(dark ? own.dark : own.light));
    // Must follow the loop above, whose setColor() without a group fills every group. For dark,
    // Text is first 0xffffff everywhere, then 0xa3a3a3 for Disabled; Inactive stays equal to
    // Active.
    for (const OwnRole& own : kOwnDisabled)
        palette.setColor(QPalette::Disabled, own.role,
                         QColor::fromRgb(dark ? own.dark : own.light));
    return palette;
}

} // namespace

WindowPalette::WindowPalette(QQuickWindow* window, std::unique_ptr<ColorScheme> scheme)
    : QObject(window), m_window(window), m_scheme(std::move(scheme)) {
    connect(m_scheme.get(), &ColorScheme::preferenceChanged, this, &WindowPalette::apply);
    // A new palette from the platform theme or a style reaches every window as this event.
    m_window->installEventFilter(this);
    // Neither the signal nor the event need come at the start, so the first palette is set here.
    apply();
}

QPalette WindowPalette::chosen(ColorScheme::Preference preference, const QPalette& qt) {
    if (preference == ColorScheme::Preference::dark && !isDark(qt))
        return ownDark();
    if (preference == ColorScheme::Preference::light && isDark(qt))
        return ownLight();
    // Qt's palette already agrees, or the preference is neither dark nor light.
    return qt;
}

bool WindowPalette::isDark(const QPalette& palette) {
    // The window background decides: 0x242424 has a lightness of about 0.14 and is dark, 0xfafafa
    // about 0.98 and is light; exactly 0.5 counts as light.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

QPalette WindowPalette::ownDark() {
    return own(true);
}

QPalette WindowPalette::ownLight() {
    return own(false);
}

bool WindowPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::ApplicationPaletteChange)
        apply();
    // The event is passed on, so the window still handles the change itself.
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
    // Comes second because the writes above reach every group and would overwrite these colours.
    for (const auto& [group, name] : kGroups) {
        QObject* colours = palette->property(name).value<QObject*>();
        if (colours == nullptr)
            continue;
        for (const auto& [role, property] : kRoles)
            colours->setProperty(property, shown.color(group, role));
    }
}
