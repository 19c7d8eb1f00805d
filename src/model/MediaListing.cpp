// Media paging: the listed rows, the pages asked for ahead.
#include "model/MediaListing.h"

#include "model/Log.h"
#include "model/PageAhead.h"
#include "model/PhoneSession.h"
#include "protocol/Errors.h"
#include "protocol/PhoneClient.h"

#include <QPointer>
#include <algorithm>

MediaListing::MediaListing(PhoneSession& session, QObject* parent)
    : QAbstractListModel(parent), m_session(session) {
    connect(&session, &PhoneSession::selectionStarted, this, &MediaListing::clear);
    connect(&session, &PhoneSession::firstPageListed, this,
            [this](const MediaPage& page) { listPage(page, true); });
    connect(&session, &PhoneSession::tokenRefused, this, [this] { setItems({}); });
}

MediaListing::~MediaListing() {
    shutdown();
}

int MediaListing::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant MediaListing::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Media& media = m_items.at(index.row());
    switch (role) {
    case MediaRole:
        return QVariant::fromValue(media);
    case IdRole:
        return media.id;
    case Qt::DisplayRole:
        return media.name;
    case IsVideoRole:
        return media.isVideo();
    default:
        return {};
    }
}

QHash<int, QByteArray> MediaListing::roleNames() const {
    return {{MediaRole, "media"}, {IdRole, "mediaId"}, {IsVideoRole, "isVideo"}};
}

int MediaListing::rowOf(qint64 mediaId) const {
    return m_firstRowById.value(mediaId, -1);
}

std::optional<Media> MediaListing::item(qint64 mediaId) const {
    const int row = rowOf(mediaId);
    if (row < 0)
        return std::nullopt;
    return m_items.at(row);
}

void MediaListing::indexFrom(qsizetype first) {
    for (qsizetype row = first; row < m_items.size(); ++row) {
        const qint64 id = m_items.at(row).id;
        // One lookup an item: the entry is made, or found if the id was listed before.
        const qsizetype before = m_firstRowById.size();
        int& firstRow = m_firstRowById[id];
        if (m_firstRowById.size() != before)
            firstRow = int(row);
        else
            m_laterRowsById.insert(id, int(row));
    }
}

void MediaListing::setItems(QList<Media> items) {
    // Whatever replaces the list, the page asked for after its last item no longer follows.
    m_pageAhead.reset();
    if (items == m_items)
        return;
    // The first page of an empty listing is an insertion too.
    if (m_items.isEmpty()) {
        appendItems(std::move(items));
        return;
    }
    beginResetModel();
    m_items = std::move(items);
    m_firstRowById.clear();
    m_laterRowsById.clear();
    indexFrom(0);
    endResetModel();
    emit itemsChanged();
}

void MediaListing::appendItems(QList<Media> items) {
    if (items.isEmpty())
        return;
    const qsizetype first = m_items.size();
    beginInsertRows({}, int(first), int(first + items.size()) - 1);
    // Appended in place: a long listing is not copied for every page.
    m_items.append(std::move(items));
    indexFrom(first);
    endInsertRows();
    emit itemsChanged();
}

QList<int> MediaListing::rowsOf(qint64 mediaId) const {
    const int first = rowOf(mediaId);
    if (first < 0)
        return {};
    QList<int> rows{first};
    for (auto it = m_laterRowsById.constFind(mediaId);
         it != m_laterRowsById.cend() && it.key() == mediaId; ++it)
        rows.append(it.value());
    return rows;
}

void MediaListing::itemChanged(qint64 mediaId) {
    for (const int row : rowsOf(mediaId)) {
        const QModelIndex changed = index(row);
        emit dataChanged(changed, changed);
    }
}

void MediaListing::setMore(bool more) {
    if (more == m_more)
        return;
    m_more = more;
    emit moreChanged();
}

void MediaListing::refresh() {
    if (!m_session.client() || !m_session.paired() || m_session.busy())
        return;
    TaskScope scope = m_session.startExchange();
    m_session.setMessage({});
    // The pages asked for ahead follow a listing that is about to be replaced.
    m_pageAhead.reset();
    runPage(std::nullopt, true, std::move(scope), m_session.client());
}

void MediaListing::loadPage() {
    if (!m_session.client() || !m_session.paired() || !m_more || m_session.busy())
        return;
    TaskScope scope = m_session.startExchange();
    std::optional<Media> cursor;
    if (!m_items.isEmpty())
        cursor = m_items.last();
    std::unique_ptr<PageAhead> ahead = std::exchange(m_pageAhead, {});
    // A page that failed while nobody waited is asked for again; its failure was nobody's.
    if (ahead && (!ahead->follows(cursor) || ahead->failed()))
        ahead.reset();
    runPage(cursor, false, std::move(scope), m_session.client(), std::move(ahead));
}

QCoro::Task<void> MediaListing::runPage(std::optional<Media> cursor, bool replace, TaskScope scope,
                                        PhoneClient* client, std::unique_ptr<PageAhead> ahead) {
    std::exception_ptr error;
    try {
        // Not one conditional expression of two awaits: GCC 12 destroys its result twice.
        // Once the user pages, the page after this one is asked for as soon as this one's reply
        // is in, so it travels while this one is decoded and listed.
        PhoneClient::NextCursor askAhead;
        if (!replace)
            askAhead = [this, client, scope, taken = ahead.get()](const Media& last) {
                if (scope.isCurrent() && !scope.isCancelled() && m_session.paired())
                    this->askAhead(client, last, taken);
            };
        MediaPage page;
        if (ahead) {
            ahead->whenNextKnown(std::move(askAhead));
            page = co_await ahead->page(scope.token());
        } else {
            page = co_await client->page(cursor, scope.token(), std::move(askAhead));
        }
        if (!scope.mayGoOn())
            co_return;
        const std::optional<ServingMode> mode = page.mode;
        // Someone who asked for an older page is likely to ask for the next one too.
        listPage(std::move(page), replace, replace ? nullptr : client);
        m_session.exchangeServed(mode, scope);
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    m_session.exchangeFailed(error, scope);
}

void MediaListing::listPage(MediaPage page, bool replace, PhoneClient* client) {
    if (replace) {
        setItems(std::move(page.items));
    } else {
        // Only against what was listed before this page: duplicates within the page stay.
        QList<Media> added = std::move(page.items);
        added.removeIf([this](const Media& media) { return m_firstRowById.contains(media.id); });
        // Asked for before the rows go in, so the request travels while they are shown, unless
        // the guess from the reply's bytes asked for it already.
        if (client && page.more && m_session.paired()) {
            std::optional<Media> next;
            if (!added.isEmpty())
                next = added.last();
            else if (!m_items.isEmpty())
                next = m_items.last();
            askAhead(client, std::move(next));
        } else {
            m_pageAhead.reset();
        }
        appendItems(std::move(added));
    }
    setMore(page.more);
}

void MediaListing::askAhead(PhoneClient* client, std::optional<Media> last, PageAhead* taken) {
    if (m_pageAhead && m_pageAhead->follows(last))
        return;
    // The page after `last` may be on its way already: asked for after the page being taken, or
    // after a wrong guess that still led to it. Whatever does not follow goes.
    std::unique_ptr<PageAhead> next = taken ? taken->takeNext() : nullptr;
    if ((!next || !next->follows(last)) && m_pageAhead)
        next = m_pageAhead->takeNext();
    if (!next || !next->follows(last))
        next = std::make_unique<PageAhead>(*client, last);
    next->askNext(*client);
    m_pageAhead = std::move(next);
}

void MediaListing::clear() {
    setItems({});
    setMore(false);
}

void MediaListing::shutdown() {
    m_pageAhead.reset();
}
