#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One photo or video on the phone, as listed in a media page.
struct Media {
    qint64 id = 0;
    QString name;
    QString mime;
    qint64 size = 0;
    qint64 added = 0;
    qint64 duration = 0;

    // The last path component of the name; "media-<id>" when that is empty, "." or "..".
    [[nodiscard]] QString fileName() const;
    [[nodiscard]] bool isVideo() const { return mime.startsWith(QLatin1String("video/")); }

    friend bool operator==(const Media& a, const Media& b);
};

enum class ServingMode { fast, light };

struct MediaPage {
    QList<Media> items;
    bool more = false;
    ServingMode mode = ServingMode::fast;
};

Q_DECLARE_METATYPE(Media)
