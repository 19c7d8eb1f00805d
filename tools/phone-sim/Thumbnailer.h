#pragma once

#include "MediaLibrary.h"

#include <QCache>
#include <QHash>
#include <QList>
#include <QObject>

#include <functional>

// Makes JPEG thumbnails on worker threads and keeps the recent ones in memory, so a grid that
// asks again (or many clients at once) costs one scaling per item.
class Thumbnailer : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const QByteArray& jpeg)>; // empty when unreadable

    explicit Thumbnailer(int maxSide, QObject* parent = nullptr);
    ~Thumbnailer() override;
    // Calls `done` on this object's thread, possibly before returning.
    void request(const MediaItem& item, Done done);

private:
    void finished(const QString& key, const QByteArray& jpeg);

    int m_maxSide;
    QCache<QString, QByteArray> m_cache;
    QHash<QString, QList<Done>> m_waiting;
};
