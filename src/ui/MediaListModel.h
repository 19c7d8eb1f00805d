#pragma once

#include "protocol/Media.h"
#include "ui/TileRules.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QPointer>
#include <QSet>
#include <QUrl>

class BrowserModel;
Q_MOC_INCLUDE("model/BrowserModel.h")

// The grid's rows: the browser model's items that pass the filter, in the model's order. Built for
// long listings: a page appended to the items becomes an insertion of its visible rows, and a
// change of the download state touches only the rows of the items whose state changed. A refresh,
// a new selection or a new filter resets the rows.
class MediaListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(BrowserModel* browserModel READ browserModel WRITE setBrowserModel NOTIFY
                   browserModelChanged)
    // A TileRules::MediaFilter value: 0 all, 1 photos, 2 videos.
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        MediaRole = Qt::UserRole + 1,
        IdRole,
        NameRole,
        SizeRole,
        IsVideoRole,
        DurationTextRole,
        TooltipRole,
        DownloadingRole,
        CachedRole,
        IdentityRole,
        ThumbnailRole,
    };
    Q_ENUM(Role)

    explicit MediaListModel(QObject* parent = nullptr);

    [[nodiscard]] BrowserModel* browserModel() const { return m_model; }
    void setBrowserModel(BrowserModel* model);
    [[nodiscard]] int filter() const { return int(m_filter); }
    void setFilter(int filter);
    [[nodiscard]] int count() const { return int(m_rows.size()); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The state the rows are made from. The browser model feeds these on each of its changes;
    // without a browser model (benchmarks), callers feed them directly.
    void setPhoneId(const QString& phoneId);
    void setItems(const QList<Media>& items);
    void setDownloadState(const QSet<qint64>& downloading, const QHash<qint64, QUrl>& cached);

    // The row showing an item, or -1.
    [[nodiscard]] int rowOf(qint64 mediaId) const;

signals:
    void browserModelChanged();
    void filterChanged();
    void countChanged();

private:
    void syncItems();
    void syncSelection();
    void syncDownloadState();
    void rebuild();
    void appendRows(qsizetype from);
    void emitStateChanged(const QSet<qint64>& ids);
    [[nodiscard]] const Media& mediaAt(int row) const { return m_items.at(m_rows.at(row)); }

    QPointer<BrowserModel> m_model;
    QList<QMetaObject::Connection> m_connections;
    TileRules::MediaFilter m_filter = TileRules::MediaFilter::all;
    QString m_phoneId;
    QList<Media> m_items;
    QList<qsizetype> m_rows;           // row -> index in m_items
    QMultiHash<qint64, int> m_rowById; // a page may list one id twice
    QSet<qint64> m_downloading;
    QHash<qint64, QUrl> m_cached;
};
