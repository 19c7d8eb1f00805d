#pragma once

#include <QList>
#include <QObject>
#include <QSet>

class PhoneSession;

// Which listed items the user has picked, the way a file manager keeps it: a set of ids with no
// bound on its size, the anchor a range extends from, and the focused item the keyboard moves.
// It knows nothing of order: the view hands over the ids in the order it shows them.
class MediaSelection : public QObject {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY changed)
    // -1: nothing focused.
    Q_PROPERTY(qint64 focus READ focus NOTIFY focusChanged)

public:
    // Cleared on every new selection of `session`.
    explicit MediaSelection(PhoneSession& session, QObject* parent = nullptr);

    [[nodiscard]] int count() const { return int(m_ids.size()); }
    [[nodiscard]] const QSet<qint64>& ids() const { return m_ids; }
    Q_INVOKABLE [[nodiscard]] bool contains(qint64 id) const { return m_ids.contains(id); }
    [[nodiscard]] qint64 focus() const { return m_focus; }
    [[nodiscard]] qint64 anchor() const { return m_anchor; }

    // Ctrl+click: flips one item; it becomes the anchor and the focus.
    void toggle(qint64 id);
    // Shift+click or Shift+arrow: exactly the items of `order` from the anchor to `id` (both
    // included), added to the rest with `keep` (Ctrl+Shift). Without an anchor, `id` is one.
    void extendTo(const QList<qint64>& order, qint64 id, bool keep = false);
    // A plain press or arrow: focus and anchor move; the selection stays as it is.
    void moveTo(qint64 id);
    // Ctrl+A.
    void selectAll(const QList<qint64>& order);
    // Escape, a new phone, a new listing.
    Q_INVOKABLE void clear();
    // Forgets the ids that are no longer listed.
    void keepOnly(const QSet<qint64>& listed);
    // Takes these ids out (what a batch of the selection saved); the focus and the anchor stay.
    void remove(const QSet<qint64>& ids);

signals:
    void changed();
    void focusChanged();

private:
    void setIds(QSet<qint64> ids);
    void setFocus(qint64 id);

    QSet<qint64> m_ids;
    qint64 m_anchor = -1;
    qint64 m_focus = -1;
};
