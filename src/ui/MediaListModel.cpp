#include "ui/MediaListModel.h"

#include "model/BrowserModel.h"

static_assert(int(MediaListModel::NameRole) > int(MediaListing::CachedRole));

MediaListModel::MediaListModel(QObject* parent) : QSortFilterProxyModel(parent) {
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, changed, this, &MediaListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &MediaListModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &MediaListModel::countChanged);
}

void MediaListModel::setBrowserModel(BrowserModel* model) {
    if (m_model == model)
        return;
    m_model = model;
    setSourceModel(model ? model->media() : nullptr);
    emit countChanged();
    emit browserModelChanged();
}

void MediaListModel::setFilter(int filter) {
    const auto value = TileRules::filterFromInt(filter);
    if (value == m_filter)
        return;
    m_filter = value;
    invalidateFilter();
    emit countChanged();
    emit filterChanged();
}

bool MediaListModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const {
    const QModelIndex row = sourceModel()->index(sourceRow, 0, sourceParent);
    return TileRules::visible(m_filter, row.data(MediaListing::IsVideoRole).toBool());
}

int MediaListModel::rowOf(qint64 mediaId) const {
    const auto* listing = qobject_cast<const MediaListing*>(sourceModel());
    if (!listing)
        return -1;
    const int sourceRow = listing->rowOf(mediaId);
    return sourceRow < 0 ? -1 : mapFromSource(listing->index(sourceRow)).row();
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const {
    if (role < NameRole && role != Qt::ToolTipRole)
        return QSortFilterProxyModel::data(index, role);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Media media = QSortFilterProxyModel::data(index, MediaListing::MediaRole).value<Media>();
    const QString phoneId =
        m_model && m_model->session()->selected() ? m_model->session()->selected()->id : QString();
    switch (role) {
    case NameRole:
        return media.name;
    case SizeRole:
        return media.size;
    case DurationTextRole:
        return TileRules::durationText(media.duration);
    case Qt::ToolTipRole:
    case TooltipRole:
        return TileRules::tooltip(media.name, media.size);
    case IdentityRole:
        return TileRules::identity(phoneId, media.id);
    case ThumbnailRole:
        return QUrl(QStringLiteral("image://thumbnail/") +
                    TileRules::thumbnailId(phoneId, media.id));
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaListModel::roleNames() const {
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert({{NameRole, "name"},
                  {SizeRole, "size"},
                  {DurationTextRole, "durationText"},
                  {TooltipRole, "tooltip"},
                  {IdentityRole, "identity"},
                  {ThumbnailRole, "thumbnail"}});
    return names;
}
