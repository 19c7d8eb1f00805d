#pragma once

#include <QObject>
#include <memory>

// The desktop's light or dark preference, as the user set it for every application (on Linux the
// desktop portal's appearance setting, which GNOME and KDE both serve). It starts as `none` and
// changes whenever the desktop says so; a desktop that says nothing stays `none`, and the palette
// Qt was given decides.
class ColorScheme : public QObject {
    Q_OBJECT

public:
    enum class Preference { none, dark, light };

    using QObject::QObject;

    [[nodiscard]] virtual Preference preference() const = 0;

signals:
    void preferenceChanged();
};

// The platform's reader (linux/: the portal's Settings interface on the session bus; portable/: one
// that never hears anything).
[[nodiscard]] std::unique_ptr<ColorScheme> makeColorScheme();
