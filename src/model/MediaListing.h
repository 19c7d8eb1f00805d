#pragma once

#include "model/TaskScope.h"
#include "protocol/Media.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QMultiHash>
#include <memory>
#include <optional>

class PageAhead;
class PhoneClient;
class PhoneSession;

// The selected phone's media: a list whose rows are the items listed page by page. A further page
// is announced as inserted rows, a change of an item's original (which Originals holds) as a
// change of its rows, anything else as a reset. Its pages come through the session's exchange, and
// it lives in the session's generation; a new selection clears it.
class MediaListing : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int itemCount READ itemCount NOTIFY itemsChanged)
    Q_PROPERTY(bool more READ more NOTIFY moreChanged)

public:
    enum Role {
        MediaRole = Qt::UserRole + 1,
        IdRole,
        IsVideoRole,
    };
    Q_ENUM(Role)

    explicit MediaListing(PhoneSession& session, QObject* parent = nullptr);
    ~MediaListing() override;

    [[nodiscard]] const QList<Media>& items() const { return m_items; }
    [[nodiscard]] int itemCount() const { return int(m_items.size()); }
    [[nodiscard]] bool more() const { return m_more; }
    // The listed item with this id, if any.
    [[nodiscard]] std::optional<Media> item(qint64 mediaId) const;
    // The first row listing an item, or -1. (A page may list one id twice.)
    [[nodiscard]] int rowOf(qint64 mediaId) const;
    // Every row listing the item: its first, then any repeats.
    [[nodiscard]] QList<int> rowsOf(qint64 mediaId) const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void loadPage();

    // Tells the views that the item's rows changed (the state of its original).
    void itemChanged(qint64 mediaId);

    // Stops what runs ahead of the user (the application quits).
    void shutdown();

signals:
    void itemsChanged();
    void moreChanged();

private:
    friend class BrowserModelTestAccess;

    // `client` set: the page after this one is asked for at once when there is one.
    void listPage(MediaPage page, bool replace, PhoneClient* client = nullptr);
    // The page after `last` (the first page when there is none), unless that one is asked for
    // already: from the reply's bytes, or from the decoded page when that guess did not come.
    // That page asks for the one after it as soon as its reply is in, so while the user pages at
    // most two pages are asked for beyond the one being taken (`taken`, whose own page ahead is
    // used when it follows).
    void askAhead(PhoneClient* client, std::optional<Media> last, PageAhead* taken = nullptr);
    QCoro::Task<void> runPage(std::optional<Media> cursor, bool replace, TaskScope scope,
                              PhoneClient* client, std::unique_ptr<PageAhead> ahead = {});
    // A new selection's client is in place: nothing of the last phone's listing stays.
    void clear();

    void setItems(QList<Media> items);
    void appendItems(QList<Media> items);
    void setMore(bool more);
    void indexFrom(qsizetype first);

    PhoneSession& m_session;
    QList<Media> m_items;
    // Each id's first row; further rows of the same id (a phone listing one twice) apart, so the
    // usual listing costs one plain hash entry an item.
    QHash<qint64, int> m_firstRowById;
    QMultiHash<qint64, int> m_laterRowsById;
    bool m_more = false;
    // The page after the last listed item, asked for while the user pages through the listing,
    // and through it the page after that. Dropped with whatever replaces the list.
    std::unique_ptr<PageAhead> m_pageAhead;
};
