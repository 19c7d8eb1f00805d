#pragma once

#include "model/MediaListing.h"
#include "ui/TileRules.h"

#include <QPointer>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

class BrowserModel;
Q_MOC_INCLUDE("model/BrowserModel.h")

// The grid's rows: the rows of the browser model's media listing that pass the filter, in the
// listing's order, with what a tile shows of each. The listing announces its own changes (pages
// inserted, download state per row, resets); this model only filters them. A new filter or a new
// selection starts the rows over.
class MediaListModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BrowserModel* browserModel READ browserModel WRITE setBrowserModel NOTIFY
                   browserModelChanged)
    // A TileRules::MediaFilter value: 0 all, 1 photos, 2 videos.
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // The listing's roles (MediaListing::Role) and these.
    enum Role {
        NameRole = Qt::UserRole + 100,
        SizeRole,
        DurationTextRole,
        TooltipRole,
        IdentityRole,
        ThumbnailRole,
    };
    Q_ENUM(Role)

    explicit MediaListModel(QObject* parent = nullptr);

    [[nodiscard]] BrowserModel* browserModel() const { return m_model; }
    void setBrowserModel(BrowserModel* model);
    [[nodiscard]] int filter() const { return int(m_filter); }
    void setFilter(int filter);
    [[nodiscard]] int count() const { return rowCount(); }

    using QSortFilterProxyModel::index;
    [[nodiscard]] QModelIndex index(int row) const { return index(row, 0); }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The row showing an item, or -1.
    [[nodiscard]] int rowOf(qint64 mediaId) const;

signals:
    void browserModelChanged();
    void filterChanged();
    void countChanged();

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow,
                                        const QModelIndex& sourceParent) const override;

private:
    QPointer<BrowserModel> m_model;
    TileRules::MediaFilter m_filter = TileRules::MediaFilter::all;
};
