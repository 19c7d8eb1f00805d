/*
 * Keeps a set of picked ids, an anchor and a focus. Each operation builds the new set apart and
 * passes it to setIds, then moves the focus through setFocus, so each change goes out with its own
 * signal. The anchor has no signal and is set before either of them is emitted.
 */
#include "model/MediaSelection.h"

#include "model/ChangeNotifier.h"
#include "model/PhoneSession.h"

#include <algorithm>

MediaSelection::MediaSelection(PhoneSession& session, QObject* parent) : QObject(parent) {
    connect(&session, &PhoneSession::selectionStarted, this, [this] { clear(); });
}

void MediaSelection::toggle(qint64 id) {
    QSet<qint64> ids = m_ids;
    // remove() returns false for an id that was not picked, which is then the one to add.
    if (!ids.remove(id))
        ids.insert(id);
    m_anchor = id;
    setIds(std::move(ids));
    setFocus(id);
}

void MediaSelection::extendTo(const QList<qint64>& order, qint64 id, bool keep) {
    const qsizetype to = order.indexOf(id);
    if (to < 0)
        return;
    // An anchor that `order` does not hold counts as no anchor, and the range starts at `id`
    // itself.
    qsizetype from = m_anchor < 0 ? -1 : order.indexOf(m_anchor);
    if (from < 0) {
        from = to;
        m_anchor = id;
    }
    QSet<qint64> ids = keep ? m_ids : QSet<qint64>();
    // The anchor may lie after `id`: in order 5, 8, 3, 9 with anchor 3 and id 8, positions 1 to 2
    // give 8 and 3. The anchor stays put, so the next range starts from 3 again.
    for (qsizetype i = std::min(from, to); i <= std::max(from, to); ++i)
        ids.insert(order.at(i));
    setIds(std::move(ids));
    setFocus(id);
}

void MediaSelection::moveTo(qint64 id) {
    m_anchor = id;
    setFocus(id);
}

void MediaSelection::selectAll(const QList<qint64>& order) {
    setIds(QSet<qint64>(order.cbegin(), order.cend()));
}

void MediaSelection::clear() {
    // Anchor and focus are left alone, so a later range can still extend from the old anchor.
    setIds({});
}

void MediaSelection::keepOnly(const QSet<qint64>& listed) {
    QSet<qint64> ids = m_ids;
    ids.intersect(listed);
    setIds(std::move(ids));
    // Anchor and focus may be different items, so each is checked on its own.
    if (!listed.contains(m_anchor))
        m_anchor = -1;
    if (!listed.contains(m_focus))
        setFocus(-1);
}

void MediaSelection::remove(const QSet<qint64>& ids) {
    QSet<qint64> kept = m_ids;
    kept.subtract(ids);
    setIds(std::move(kept));
}

void MediaSelection::setIds(QSet<qint64> ids) {
    updateProperty(*this, m_ids, std::move(ids), &MediaSelection::changed);
}

void MediaSelection::setFocus(qint64 id) {
    updateProperty(*this, m_focus, id, &MediaSelection::focusChanged);
}
