#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

// One photo or video on the phone, as listed in a media page.
struct Media {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString mime MEMBER mime)
    Q_PROPERTY(qint64 size MEMBER size)
    Q_PROPERTY(qint64 added MEMBER added)
    Q_PROPERTY(qint64 duration MEMBER duration)
    Q_PROPERTY(QString fileName READ fileName)
    Q_PROPERTY(bool isVideo READ isVideo)

public:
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

// Two strings and numbers: a long listing grows by moving its bytes, not item by item.
Q_DECLARE_TYPEINFO(Media, Q_RELOCATABLE_TYPE);
Q_DECLARE_METATYPE(Media)
