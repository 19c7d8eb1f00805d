#include "ui/MediaListModel.h"

#include "model/BrowserModel.h"

#include <algorithm>

MediaListModel::MediaListModel(QObject* parent) : QAbstractListModel(parent) {}

void MediaListModel::setBrowserModel(BrowserModel* model) {
    if (m_model == model)
        return;
    for (const auto& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_model = model;
    if (model) {
        m_connections = {
            connect(model->media(), &MediaListing::itemsChanged, this, &MediaListModel::syncItems),
            connect(model->session(), &PhoneSession::selectedChanged, this,
                    &MediaListModel::syncSelection),
            connect(model->media(), &MediaListing::downloadingChanged, this,
                    &MediaListModel::syncDownloadState),
            connect(model->media(), &MediaListing::cachedChanged, this,
                    &MediaListModel::syncDownloadState),
        };
    }
    beginResetModel();
    m_phoneId =
        model && model->session()->selected() ? model->session()->selected()->id : QString();
    m_items = model ? model->media()->items() : QList<Media>();
    m_downloading = model ? model->media()->downloading() : QSet<qint64>();
    m_cached = model ? model->media()->cached() : QHash<qint64, QUrl>();
    rebuild();
    endResetModel();
    emit countChanged();
    emit browserModelChanged();
}

void MediaListModel::setFilter(int filter) {
    const auto value = TileRules::filterFromInt(filter);
    if (value == m_filter)
        return;
    beginResetModel();
    m_filter = value;
    rebuild();
    endResetModel();
    emit countChanged();
    emit filterChanged();
}

void MediaListModel::syncItems() {
    if (m_model)
        setItems(m_model->media()->items());
}

void MediaListModel::syncSelection() {
    if (m_model)
        setPhoneId(m_model->session()->selected() ? m_model->session()->selected()->id : QString());
}

void MediaListModel::syncDownloadState() {
    if (m_model)
        setDownloadState(m_model->media()->downloading(), m_model->media()->cached());
}

void MediaListModel::setPhoneId(const QString& phoneId) {
    // Every tile's identity changes: the tiles start over, whatever ids the new listing shares.
    beginResetModel();
    m_phoneId = phoneId;
    endResetModel();
    emit countChanged();
}

void MediaListModel::setItems(const QList<Media>& items) {
    const qsizetype known = m_items.size();
    const bool appended =
        items.size() >= known && (items.constData() == m_items.constData() ||
                                  std::equal(m_items.cbegin(), m_items.cend(), items.cbegin()));
    if (!appended) {
        beginResetModel();
        m_items = items;
        rebuild();
        endResetModel();
        emit countChanged();
        return;
    }
    if (items.size() == known) {
        m_items = items;
        return;
    }
    m_items = items;
    appendRows(known);
}

void MediaListModel::appendRows(qsizetype from) {
    QList<qsizetype> added;
    for (qsizetype i = from; i < m_items.size(); ++i)
        if (TileRules::visible(m_filter, m_items.at(i).isVideo()))
            added.append(i);
    if (added.isEmpty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(added.size()) - 1);
    for (qsizetype index : std::as_const(added)) {
        m_rowById.insert(m_items.at(index).id, int(m_rows.size()));
        m_rows.append(index);
    }
    endInsertRows();
    emit countChanged();
}

void MediaListModel::rebuild() {
    m_rows.clear();
    m_rowById.clear();
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (!TileRules::visible(m_filter, m_items.at(i).isVideo()))
            continue;
        m_rowById.insert(m_items.at(i).id, int(m_rows.size()));
        m_rows.append(i);
    }
}

void MediaListModel::setDownloadState(const QSet<qint64>& downloading,
                                      const QHash<qint64, QUrl>& cached) {
    // Only the ids whose state differs: the sets are small next to a long listing.
    QSet<qint64> changed;
    for (qint64 id : downloading)
        if (!m_downloading.contains(id))
            changed.insert(id);
    for (qint64 id : std::as_const(m_downloading))
        if (!downloading.contains(id))
            changed.insert(id);
    for (auto it = cached.cbegin(); it != cached.cend(); ++it)
        if (m_cached.value(it.key()) != it.value())
            changed.insert(it.key());
    for (auto it = m_cached.cbegin(); it != m_cached.cend(); ++it)
        if (!cached.contains(it.key()))
            changed.insert(it.key());
    m_downloading = downloading;
    m_cached = cached;
    emitStateChanged(changed);
}

void MediaListModel::emitStateChanged(const QSet<qint64>& ids) {
    static const QList<int> roles{DownloadingRole, CachedRole};
    for (qint64 id : ids) {
        for (auto it = m_rowById.constFind(id); it != m_rowById.cend() && it.key() == id; ++it) {
            const QModelIndex changed = index(it.value());
            emit dataChanged(changed, changed, roles);
        }
    }
}

int MediaListModel::rowOf(qint64 mediaId) const {
    int best = -1;
    for (auto it = m_rowById.constFind(mediaId); it != m_rowById.cend() && it.key() == mediaId;
         ++it)
        best = best < 0 ? it.value() : std::min(best, it.value());
    return best;
}

int MediaListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Media& media = mediaAt(index.row());
    switch (role) {
    case MediaRole:
        return QVariant::fromValue(media);
    case IdRole:
        return media.id;
    case Qt::DisplayRole:
    case NameRole:
        return media.name;
    case SizeRole:
        return media.size;
    case IsVideoRole:
        return media.isVideo();
    case DurationTextRole:
        return TileRules::durationText(media.duration);
    case Qt::ToolTipRole:
    case TooltipRole:
        return TileRules::tooltip(media.name, media.size);
    case DownloadingRole:
        return m_downloading.contains(media.id);
    case CachedRole:
        return m_cached.contains(media.id);
    case IdentityRole:
        return TileRules::identity(m_phoneId, media.id);
    case ThumbnailRole:
        return QUrl(QStringLiteral("image://thumbnail/") +
                    TileRules::thumbnailId(m_phoneId, media.id));
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaListModel::roleNames() const {
    return {
        {MediaRole, "media"},         {IdRole, "mediaId"},
        {NameRole, "name"},           {SizeRole, "size"},
        {IsVideoRole, "isVideo"},     {DurationTextRole, "durationText"},
        {TooltipRole, "tooltip"},     {DownloadingRole, "downloading"},
        {CachedRole, "cached"},       {IdentityRole, "identity"},
        {ThumbnailRole, "thumbnail"},
    };
}
