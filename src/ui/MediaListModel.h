#pragma once

#include "model/MediaListing.h"
#include "ui/TileRules.h"

#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QtQml/qqmlregistration.h>

class BrowserModel;
Q_MOC_INCLUDE("model/BrowserModel.h")

// The grid's rows: the rows of the browser model's media listing that pass the filter, in the
// listing's order, with what a tile shows of each, its original's state as the model's Originals
// tell it included. The listing announces the changes (pages inserted, an original's state per
// row, resets); this model only filters them. A new filter or a new selection starts the rows
// over.
class MediaListModel : public QSortFilterProxyModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(BrowserModel* browserModel READ browserModel WRITE setBrowserModel NOTIFY
                   browserModelChanged)
    // A TileRules::MediaFilter value: 0 all, 1 photos, 2 videos.
    Q_PROPERTY(int filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // How many rows the grid shows at once: when a listing starts, the thumbnails of that many
    // leading rows are asked for before their tiles are built.
    Q_PROPERTY(int firstScreen READ firstScreen WRITE setFirstScreen NOTIFY firstScreenChanged)

public:
    // The listing's roles (MediaListing::Role) and these.
    enum Role {
        DownloadingRole = Qt::UserRole + 100,
        CachedRole,
        // Bytes of the original written so far while it downloads; -1 before the first report.
        ReceivedRole,
        NameRole,
        SizeRole,
        DurationTextRole,
        TooltipRole,
        DetailsRole,
        FileNameRole,
        IdentityRole,
        ThumbnailRole,
        SelectedRole,
        FocusedRole,
        // "IMG_1.jpg", or "VID_2.mp4, video, 1:01": what a screen reader says of the tile.
        AccessibleNameRole,
    };
    Q_ENUM(Role)

    explicit MediaListModel(QObject* parent = nullptr);

    [[nodiscard]] BrowserModel* browserModel() const { return m_model; }
    void setBrowserModel(BrowserModel* model);
    [[nodiscard]] int filter() const { return int(m_filter); }
    void setFilter(int filter);
    [[nodiscard]] int count() const { return rowCount(); }
    [[nodiscard]] int firstScreen() const { return m_firstScreen; }
    void setFirstScreen(int rows);

    using QSortFilterProxyModel::index;
    [[nodiscard]] QModelIndex index(int row) const { return index(row, 0); }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The row showing an item, or -1.
    [[nodiscard]] int rowOf(qint64 mediaId) const;
    // The ids of the rows, in row order.
    [[nodiscard]] QList<qint64> ids() const;
    // A row's Media value, or undefined.
    Q_INVOKABLE [[nodiscard]] QVariant mediaAt(int row) const;
    // What the preview shows of a row: its thumbnail's URL and, once saved, its original's file URL
    // (empty before).
    Q_INVOKABLE [[nodiscard]] QUrl thumbnailAt(int row) const;
    Q_INVOKABLE [[nodiscard]] QUrl originalAt(int row) const;
    // The focused item's row, or -1.
    Q_INVOKABLE [[nodiscard]] int focusRow() const;

    // Selection gestures over the rows as shown. A press with Qt keyboard modifiers: Ctrl toggles,
    // Shift selects the range from the anchor, both add the range; a plain press focuses the row
    // and keeps the selection only when the row is part of it.
    Q_INVOKABLE void press(int row, int modifiers);
    Q_INVOKABLE void selectAll();
    // Arrow keys: the focus moves by `step` rows (clamped); with `extend` the selection becomes
    // the range from the anchor. Answers the focused row.
    Q_INVOKABLE int moveFocus(int step, bool extend);
    // The focus on one row, the selection unchanged: where a screen reader put its focus.
    Q_INVOKABLE void focusOn(int row);

signals:
    void browserModelChanged();
    void filterChanged();
    void countChanged();
    void firstScreenChanged();
    // A row's original finished downloading and is saved (`accessibleName` is the row's): the
    // tile's "saved" is news a screen reader does not read from a description change.
    void saved(int row, const QString& accessibleName);

protected:
    [[nodiscard]] bool filterAcceptsRow(int sourceRow,
                                        const QModelIndex& sourceParent) const override;

private:
    void selectionChanged();
    void fetchFirstScreen();
    void downloadStateChanged(const QModelIndex& first, const QModelIndex& last,
                              const QList<int>& roles);

    QPointer<BrowserModel> m_model;
    QMetaObject::Connection m_selectionChanged;
    QMetaObject::Connection m_focusChanged;
    TileRules::MediaFilter m_filter = TileRules::MediaFilter::all;
    int m_firstScreen = 0;
    // The ids seen downloading, until their download ends.
    QSet<qint64> m_downloading;
};
