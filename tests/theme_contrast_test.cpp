// Every text colour of the views against every background it is drawn on, light and dark, under
// the palettes desktops really hand over and the window's own: at least 4.5:1 (WCAG 2), 3:1 for
// what is not text.

#include "ui/WindowPalette.h"

#include <QColor>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <cmath>
#include <gtest/gtest.h>
#include <private/qquickpalette_p.h>

// Generated with the module, whose types (Theme among them) register themselves.
void qml_register_types_Orrila();

namespace {

struct Desktop {
    const char* name;
    QPalette palette;
};

void PrintTo(const Desktop& desktop, std::ostream* out) {
    *out << desktop.name;
}

// Roles as each desktop's colour scheme has them (window, window text, view, view text, button,
// button text, selection, selected text, placeholder, disabled text).
QPalette desktopPalette(const char* window, const char* windowText, const char* base,
                        const char* text, const char* button, const char* buttonText,
                        const char* highlight, const char* highlightedText, const char* placeholder,
                        const char* disabled) {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(window));
    palette.setColor(QPalette::WindowText, QColor(windowText));
    palette.setColor(QPalette::Base, QColor(base));
    palette.setColor(QPalette::Text, QColor(text));
    palette.setColor(QPalette::Button, QColor(button));
    palette.setColor(QPalette::ButtonText, QColor(buttonText));
    palette.setColor(QPalette::Highlight, QColor(highlight));
    palette.setColor(QPalette::HighlightedText, QColor(highlightedText));
    palette.setColor(QPalette::PlaceholderText, QColor(placeholder));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(disabled));
    return palette;
}

std::vector<Desktop> desktops() {
    return {
        {"Adwaita", desktopPalette("#fafafa", "#323232", "#ffffff", "#333333", "#ebebeb", "#323232",
                                   "#3584e4", "#ffffff", "#8a8a8a", "#a6a6a6")},
        {"AdwaitaDark", desktopPalette("#242424", "#ffffff", "#1e1e1e", "#ffffff", "#303030",
                                       "#ffffff", "#3584e4", "#ffffff", "#7e7e7e", "#6e6e6e")},
        {"Breeze", desktopPalette("#eff0f1", "#232629", "#fcfcfc", "#232629", "#fcfcfc", "#232629",
                                  "#3daee9", "#fcfcfc", "#7f8c8d", "#a0a2a4")},
        {"BreezeDark", desktopPalette("#31363b", "#eff0f1", "#232629", "#eff0f1", "#31363b",
                                      "#eff0f1", "#3daee9", "#eff0f1", "#7f8c8d", "#6e7175")},
        {"QtDefault", QPalette()},
        {"OwnDark", WindowPalette::ownDark()},
        {"OwnLight", WindowPalette::ownLight()},
    };
}

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

// `over` seen through `color` at its alpha.
QColor composite(const QColor& color, const QColor& over) {
    const double a = color.alphaF();
    return QColor::fromRgbF(float(color.redF() * a + over.redF() * (1 - a)),
                            float(color.greenF() * a + over.greenF() * (1 - a)),
                            float(color.blueF() * a + over.blueF() * (1 - a)));
}

double contrast(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// A colour drawn on a background: Theme property names, or a badge over the palest and the
// darkest picture.
struct Row {
    const char* foreground;
    const char* background;
    const char* picture;
    double ratio;
};

const Row kRows[] = {
    {"primary", "windowBackground", nullptr, 4.5},
    {"primary", "controlBackground", nullptr, 4.5},
    {"secondary", "windowBackground", nullptr, 4.5},
    {"secondary", "controlBackground", nullptr, 4.5},
    // The identity the user compares with the phone's.
    {"tertiary", "windowBackground", nullptr, 4.5},
    {"tertiary", "controlBackground", nullptr, 4.5},
    {"warning", "windowBackground", nullptr, 4.5},
    {"warning", "controlBackground", nullptr, 4.5},
    {"error", "windowBackground", nullptr, 4.5},
    {"error", "controlBackground", nullptr, 4.5},
    {"link", "windowBackground", nullptr, 4.5},
    {"link", "controlBackground", nullptr, 4.5},
    {"disabled", "windowBackground", nullptr, 4.5},
    {"disabled", "controlBackground", nullptr, 4.5},
    {"placeholder", "controlBackground", nullptr, 4.5},
    {"accentText", "accent", nullptr, 4.5},
    {"badgeText", "badgeBackground", "#ffffff", 4.5},
    {"badgeText", "badgeBackground", "#000000", 4.5},
    {"focus", "windowBackground", nullptr, 3.0},
};

class ThemeContrast : public ::testing::TestWithParam<Desktop> {
protected:
    void SetUp() override {
        // Referring to it keeps the module's registration linked, as prepareEngine does.
        volatile auto registration = &qml_register_types_Orrila;
        Q_UNUSED(registration)
        QQmlComponent holder(&m_engine);
        holder.setData(
            "import QtQuick\nimport Orrila\nItem { readonly property QtObject theme: Theme }",
            QUrl());
        m_holder.reset(qobject_cast<QQuickItem*>(holder.create()));
        ASSERT_NE(m_holder, nullptr) << qPrintable(holder.errorString());
        auto* palette = m_holder->property("palette").value<QQuickPalette*>();
        ASSERT_NE(palette, nullptr);
        palette->fromQPalette(GetParam().palette);
        m_theme = m_holder->property("theme").value<QObject*>();
        ASSERT_NE(m_theme, nullptr);
        // As Main.qml hands over the window's palette.
        m_theme->setProperty("palette", QVariant::fromValue<QObject*>(palette));
    }

    [[nodiscard]] QColor color(const char* name) const {
        const QVariant value = m_theme->property(name);
        return value.canConvert<QColor>() ? value.value<QColor>() : QColor();
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickItem> m_holder;
    QObject* m_theme = nullptr;
};

TEST_P(ThemeContrast, EveryTextReadsOnWhatItIsDrawnOn) {
    const bool dark = WindowPalette::isDark(GetParam().palette);
    EXPECT_EQ(m_theme->property("dark").toBool(), dark);
    for (const Row& row : kRows) {
        QColor foreground = color(row.foreground);
        QColor background = color(row.background);
        ASSERT_TRUE(foreground.isValid()) << row.foreground;
        ASSERT_TRUE(background.isValid()) << row.background;
        const QColor behind = row.picture ? QColor(row.picture) : color("windowBackground");
        // What shows through a translucent colour is what lies behind it.
        background = composite(background, behind);
        foreground = composite(foreground, background);
        const double ratio = contrast(foreground, background);
        EXPECT_GE(ratio, row.ratio)
            << row.foreground << " " << qPrintable(foreground.name()) << " on " << row.background
            << " " << qPrintable(background.name()) << ": " << ratio << ":1";
    }
}

// Quieter text stays quieter where the palette leaves room: the colours are not all the text's.
TEST_P(ThemeContrast, SecondaryTextStaysApartFromPrimary) {
    EXPECT_NE(color("secondary").rgb(), color("primary").rgb());
    EXPECT_NE(color("warning").rgb(), color("secondary").rgb());
}

INSTANTIATE_TEST_SUITE_P(Desktops, ThemeContrast, ::testing::ValuesIn(desktops()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
