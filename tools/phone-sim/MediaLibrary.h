#pragma once

#include "Paging.h"

#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QString>

#include <optional>

struct MediaItem {
    qint64 id = 0;
    QString name; // path relative to the media folder, "/"-separated
    QString path; // absolute path on disk
    QString mime;
    qint64 size = 0;
    qint64 added = 0; // file modification time, ms since the epoch
    qint64 duration = 0;
};

using MediaSlice = Slice<MediaItem>;

// The photos and videos under one folder, newest first (added desc, id desc).
class MediaLibrary {
public:
    explicit MediaLibrary(QString root);

    // Walks the folder again; ids stay the same for the same relative paths.
    void rescan();
    [[nodiscard]] MediaSlice page(std::optional<std::pair<qint64, qint64>> before,
                                  int pageSize) const;
    [[nodiscard]] std::optional<MediaItem> find(qint64 id) const;
    [[nodiscard]] qsizetype count() const { return m_items.size(); }

private:
    struct Known {
        qint64 size;
        qint64 added;
        qint64 duration;
    };

    QString m_root;
    QMimeDatabase m_mimes;
    QList<MediaItem> m_items;
    QHash<qint64, qsizetype> m_index;
    QHash<QString, Known> m_durations; // by path, to skip re-reading unchanged videos
};
