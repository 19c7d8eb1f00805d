/*
 * Filters the media listing for the grid and adds what its tiles show: download state, texts,
 * thumbnail address, selection and focus. data() works these out on demand from the row's Media,
 * the originals and the selection. Changes in the listing arrive as the proxy's own signals and
 * lead to a new count, thumbnails fetched ahead and notice of saved files. User actions run the
 * other way: a row becomes a media id, the selection is changed by id, and its signals return as
 * dataChanged for the tiles.
 */
#include "ui/MediaListModel.h"

#include "model/BrowserModel.h"

#include <QGuiApplication>
#include <algorithm>

// data() sends roles below DownloadingRole to the listing, so the listing's own roles must all end
// before it.
static_assert(int(MediaListModel::DownloadingRole) > int(MediaListing::IsVideoRole));

MediaListModel::MediaListModel(QObject* parent) : QSortFilterProxyModel(parent) {
    for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(this, changed, this, &MediaListModel::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &MediaListModel::countChanged);
    connect(this, &QAbstractItemModel::layoutChanged, this, &MediaListModel::countChanged);
    // A listing starts with its first page, inserted into no rows or replacing all of them.
    connect(this, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first) {
        // Later pages are inserted further down and skip this. A filter change that brings rows
        // back at the top passes it as well.
        if (first == 0)
            fetchFirstScreen();
    });
    connect(this, &QAbstractItemModel::modelReset, this, &MediaListModel::fetchFirstScreen);
    connect(this, &QAbstractItemModel::dataChanged, this, &MediaListModel::downloadStateChanged);
    // A new listing (a new phone, a refresh) ends what the old one downloaded.
    connect(this, &QAbstractItemModel::modelReset, this, [this] { m_downloading.clear(); });
    // Files may have gone while the user was elsewhere.
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    if (state == Qt::ApplicationActive && m_model)
                        m_model->originals()->recheckSaved();
                });
}

// Reports a file as saved only when its row was seen downloading before and is now cached. A
// download that ends without a cached file just leaves the set, and a row that was cached all
// along signals nothing.
void MediaListModel::downloadStateChanged(const QModelIndex& first, const QModelIndex& last,
                                          const QList<int>& roles) {
    // An empty role list means that any role may have changed. The changes sent by
    // selectionChanged() name other roles and stop here.
    if (!roles.isEmpty() && !roles.contains(DownloadingRole))
        return;
    for (int row = first.row(); row <= last.row(); ++row) {
        const QModelIndex changed = index(row);
        const qint64 id = QSortFilterProxyModel::data(changed, MediaListing::IdRole).toLongLong();
        if (data(changed, DownloadingRole).toBool())
            m_downloading.insert(id);
        else if (m_downloading.remove(id) && data(changed, CachedRole).toBool())
            emit saved(row, data(changed, AccessibleNameRole).toString());
    }
}

// Zero, or a negative number turned into zero, switches fetching ahead off. A new value isn't
// acted on here but at the next first page or reset.
void MediaListModel::setFirstScreen(int rows) {
    rows = std::max(0, rows);
    if (rows == m_firstScreen)
        return;
    m_firstScreen = rows;
    emit firstScreenChanged();
}

void MediaListModel::fetchFirstScreen() {
    if (!m_model || m_firstScreen == 0)
        return;
    QList<Media> shown;
    // Rows are counted after filtering, so hidden items take no place in the first screen: 12
    // visible rows with a screen of 40 fetch 12.
    const int rows = std::min(rowCount(), m_firstScreen);
    shown.reserve(rows);
    for (int row = 0; row < rows; ++row)
        shown.append(
            QSortFilterProxyModel::data(index(row), MediaListing::MediaRole).value<Media>());
    m_model->thumbnails()->fetchAhead(shown);
}

void MediaListModel::setBrowserModel(BrowserModel* model) {
    if (m_model == model)
        return;
    // The old selection may live on, and without this its changes would keep refreshing the tiles.
    disconnect(m_selectionChanged);
    disconnect(m_focusChanged);
    // Set before setSourceModel(), whose reset runs fetchFirstScreen(), which needs the new model.
    m_model = model;
    if (model) {
        m_selectionChanged = connect(model->selection(), &MediaSelection::changed, this,
                                     &MediaListModel::selectionChanged);
        m_focusChanged = connect(model->selection(), &MediaSelection::focusChanged, this,
                                 &MediaListModel::selectionChanged);
    }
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

// Answers -1 both for an id the listing doesn't have and for one the filter hides, because
// mapFromSource() then returns an invalid index, whose row is -1.
int MediaListModel::rowOf(qint64 mediaId) const {
    const auto* listing = qobject_cast<const MediaListing*>(sourceModel());
    if (!listing)
        return -1;
    const int sourceRow = listing->rowOf(mediaId);
    return sourceRow < 0 ? -1 : mapFromSource(listing->index(sourceRow)).row();
}

void MediaListModel::selectionChanged() {
    // One change for every row: the built tiles read two roles again, nothing else happens.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {SelectedRole, FocusedRole});
}

// The ids are in the order shown and leave out filtered items, so ranges and "select all" built
// from them don't take in hidden media.
QList<qint64> MediaListModel::ids() const {
    QList<qint64> result;
    result.reserve(rowCount());
    for (int row = 0; row < rowCount(); ++row)
        result.append(QSortFilterProxyModel::data(index(row), MediaListing::IdRole).toLongLong());
    return result;
}

QVariant MediaListModel::mediaAt(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    return QSortFilterProxyModel::data(index(row), MediaListing::MediaRole);
}

QUrl MediaListModel::thumbnailAt(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    return data(index(row), ThumbnailRole).toUrl();
}

QUrl MediaListModel::originalAt(int row) const {
    if (!m_model || row < 0 || row >= rowCount())
        return {};
    const qint64 id = QSortFilterProxyModel::data(index(row), MediaListing::IdRole).toLongLong();
    return m_model->originals()->savedFile(id).value_or(QUrl());
}

int MediaListModel::focusRow() const {
    return m_model ? rowOf(m_model->selection()->focus()) : -1;
}

// Shift extends the selection to the pressed item, with Ctrl passed on as a flag, and Ctrl alone
// toggles the item. Rows out of range are ignored.
void MediaListModel::press(int row, int modifiers) {
    if (!m_model || row < 0 || row >= rowCount())
        return;
    MediaSelection& selection = *m_model->selection();
    const qint64 id = QSortFilterProxyModel::data(index(row), MediaListing::IdRole).toLongLong();
    const bool control = modifiers & Qt::ControlModifier;
    if (modifiers & Qt::ShiftModifier) {
        selection.extendTo(ids(), id, control);
    } else if (control) {
        selection.toggle(id);
    } else {
        // A plain press on a selected tile keeps the selection, so a drag that begins with this
        // press can still carry all of it. A press on any other tile clears it first.
        if (!selection.contains(id))
            selection.clear();
        selection.moveTo(id);
    }
}

void MediaListModel::selectAll() {
    if (m_model)
        m_model->selection()->selectAll(ids());
}

// Moves the focus by `step` rows and returns the new row, or -1 without a model or rows.
int MediaListModel::moveFocus(int step, bool extend) {
    if (!m_model || rowCount() == 0)
        return -1;
    const int current = focusRow();
    // Without a visible focus the first move lands on row 0, whatever the step. Otherwise the ends
    // hold: among 10 rows, row 8 plus 4 gives 9, and row 1 minus 4 gives 0.
    const int row = current < 0 ? 0 : std::clamp(current + step, 0, rowCount() - 1);
    const qint64 id = QSortFilterProxyModel::data(index(row), MediaListing::IdRole).toLongLong();
    if (extend)
        m_model->selection()->extendTo(ids(), id);
    else
        m_model->selection()->moveTo(id);
    return row;
}

void MediaListModel::focusOn(int row) {
    if (!m_model || row < 0 || row >= rowCount())
        return;
    m_model->selection()->moveTo(
        QSortFilterProxyModel::data(index(row), MediaListing::IdRole).toLongLong());
}

QVariant MediaListModel::data(const QModelIndex& index, int role) const {
    // Qt::ToolTipRole is a built-in role with a number below DownloadingRole, so it needs the
    // exception to be answered here.
    if (role < DownloadingRole && role != Qt::ToolTipRole)
        return QSortFilterProxyModel::data(index, role);
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Media media = QSortFilterProxyModel::data(index, MediaListing::MediaRole).value<Media>();
    const Originals* originals = m_model ? m_model->originals() : nullptr;
    // Stays empty while no phone is selected. The identity and the thumbnail address both combine
    // it with the media id.
    const QString phoneId =
        m_model && m_model->session()->selected() ? m_model->session()->selected()->id : QString();
    switch (role) {
    case DownloadingRole:
        return originals && originals->isDownloading(media.id);
    case CachedRole:
        return originals && originals->showsSaved(media);
    case ReceivedRole:
        // Without a model there is no byte count to give, and -1 stands apart from a download that
        // has received 0.
        return originals ? originals->received(media.id) : -1;
    case NameRole:
        return media.name;
    case SizeRole:
        return media.size;
    case DurationTextRole:
        return TileRules::durationText(media.duration);
    case Qt::ToolTipRole:
    case TooltipRole:
        return TileRules::tooltip(media.name, media.size);
    case DetailsRole:
        return TileRules::details(media.name, media.size);
    case FileNameRole:
        return media.fileName();
    case IdentityRole:
        return TileRules::identity(phoneId, media.id);
    case ThumbnailRole:
        // The host part of the address must match the name under which the thumbnail provider is
        // added to the engine.
        return QUrl(QStringLiteral("image://thumbnail/") +
                    TileRules::thumbnailId(phoneId, media.id));
    case SelectedRole:
        return m_model && m_model->selection()->contains(media.id);
    case FocusedRole:
        return m_model && m_model->selection()->focus() == media.id;
    case AccessibleNameRole:
        // Both values go in through a single arg() call, so a file name that itself contains "%2"
        // is left as it is.
        return media.isVideo() ? QStringLiteral("%1, video, %2")
                                     .arg(media.fileName(), TileRules::durationText(media.duration))
                               : media.fileName();
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaListModel::roleNames() const {
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    // Adds to the listing's names instead of replacing them. Delegates reach roles by these names,
    // so a new role needs an entry here as well as a case in data().
    names.insert({{DownloadingRole, "downloading"},
                  {CachedRole, "cached"},
                  {ReceivedRole, "received"},
                  {NameRole, "name"},
                  {SizeRole, "size"},
                  {DurationTextRole, "durationText"},
                  {TooltipRole, "tooltip"},
                  {DetailsRole, "details"},
                  {FileNameRole, "fileName"},
                  {IdentityRole, "identity"},
                  {ThumbnailRole, "thumbnail"},
                  {SelectedRole, "selected"},
                  {FocusedRole, "focused"},
                  {AccessibleNameRole, "accessibleName"}});
    return names;
}
