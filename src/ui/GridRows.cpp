/*
 * Splits a flat list model into grid rows and the cells of each row, so that one view can nest
 * inside another. GridRows derives its length from the source's item count and the column count,
 * while GridRowCells turns a cell's position back into a source row and passes the data through.
 * Both listen to the source, and the cells also listen to their GridRows for a new source or
 * column count. Changes of length go through resizeTo, which touches only the end; a new source
 * resets the model instead.
 */
#include "ui/GridRows.h"

#include "model/ChangeNotifier.h"

#include <algorithm>

namespace {

// Calls `changed` with the first of the source's rows that moved, after any change to its rows (0
// when any of them may have).
template <typename Changed>
void onRowsChanged(QAbstractItemModel* source, QObject* receiver, Changed changed) {
    const auto from = [changed](const QModelIndex&, int first) { changed(first); };
    QObject::connect(source, &QAbstractItemModel::rowsInserted, receiver, from);
    QObject::connect(source, &QAbstractItemModel::rowsRemoved, receiver, from);
    const auto all = [changed] { changed(0); };
    QObject::connect(source, &QAbstractItemModel::rowsMoved, receiver, all);
    QObject::connect(source, &QAbstractItemModel::modelReset, receiver, all);
    QObject::connect(source, &QAbstractItemModel::layoutChanged, receiver, all);
}

} // namespace

GridRows::GridRows(QObject* parent) : TailListModel(parent) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &GridRows::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &GridRows::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &GridRows::countChanged);
}

void GridRows::setSource(QAbstractItemModel* source) {
    if (source == m_source)
        return;
    // The connections made by onRowsChanged have this object as their receiver, so this one call
    // drops them too.
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (m_source)
        onRowsChanged(m_source, this, [this](int) { follow(); });
    reset();
    emit sourceChanged();
}

// A column count below 1 becomes 1, which keeps the division in wanted() defined.
void GridRows::setColumns(int columns) {
    // Each row follows the new width with its own cells; only rows at the end come and go.
    if (updateProperty(*this, m_columns, qMax(1, columns), &GridRows::columnsChanged))
        follow();
}

int GridRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant GridRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || role != Qt::DisplayRole)
        return {};
    // The value is the source row of the row's first item: with 4 columns, row 2 answers 8.
    return index.row() * m_columns;
}

int GridRows::wanted() const {
    const int items = m_source ? m_source->rowCount() : 0;
    // Rounds up so that a partial last row counts: 10 items in 4 columns give 13 / 4 = 3 rows, and
    // no items give 3 / 4 = 0.
    return (items + m_columns - 1) / m_columns;
}

// The count changes between the begin and end calls because rowCount() reads it, and views expect
// the old length before and the new one after. Going from 3 to 5 inserts rows 3 to 4; an equal
// count signals nothing.
void TailListModel::resizeTo(int& count, int wanted) {
    if (wanted > count) {
        beginInsertRows({}, count, wanted - 1);
        count = wanted;
        endInsertRows();
    } else if (wanted < count) {
        beginRemoveRows({}, wanted, count - 1);
        count = wanted;
        endRemoveRows();
    }
}

void GridRows::follow() {
    resizeTo(m_rows, wanted());
}

void GridRows::reset() {
    beginResetModel();
    m_rows = wanted();
    endResetModel();
}

GridRowCells::GridRowCells(QObject* parent) : TailListModel(parent) {}

void GridRowCells::setRows(GridRows* rows) {
    if (rows == m_rows)
        return;
    if (m_rows)
        m_rows->disconnect(this);
    m_rows = rows;
    if (m_rows) {
        connect(m_rows, &GridRows::sourceChanged, this, &GridRowCells::follow);
        // With other columns the row's first item moves too, so all of its cells are told, not
        // just the added ones.
        connect(m_rows, &GridRows::columnsChanged, this, [this] { refresh(); });
    }
    follow();
    emit rowsChanged();
}

void GridRowCells::follow() {
    QAbstractItemModel* source = m_rows ? m_rows->source() : nullptr;
    if (source == m_source)
        return;
    if (m_source)
        m_source->disconnect(this);
    // Another source may bring other roles, and views read role names again only after a reset, so
    // the source and the item role change inside one.
    beginResetModel();
    m_source = source;
    m_itemRole = Qt::UserRole;
    if (m_source) {
        const QList<int> roles = m_source->roleNames().keys();
        // One above the source's highest role, so `item` can't hide a role of the list. A highest
        // role of 260 gives 261; if all are below Qt::UserRole, that value stays.
        if (!roles.isEmpty())
            m_itemRole = std::max(m_itemRole, *std::max_element(roles.begin(), roles.end()) + 1);
        // Rows added or taken move only the items after them.
        onRowsChanged(m_source, this, [this](int from) { refresh(from); });
        connect(m_source, &QAbstractItemModel::dataChanged, this, &GridRowCells::sourceDataChanged);
    }
    m_shown = available();
    endResetModel();
}

void GridRowCells::setRow(int row) {
    if (updateProperty(*this, m_row, row, &GridRowCells::rowChanged))
        refresh();
}

int GridRowCells::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

QVariant GridRowCells::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_shown || !m_source)
        return {};
    const int item = first() + index.row();
    if (role == m_itemRole)
        return item;
    return m_source->data(m_source->index(item, 0), role);
}

QHash<int, QByteArray> GridRowCells::roleNames() const {
    QHash<int, QByteArray> names = m_source ? m_source->roleNames() : QHash<int, QByteArray>();
    names.insert(m_itemRole, QByteArrayLiteral("item"));
    return names;
}

int GridRowCells::first() const {
    return m_rows ? m_row * m_rows->columns() : 0;
}

int GridRowCells::available() const {
    // A row the view has let go of has no place (-1) and shows nothing.
    if (!m_source || !m_rows || m_row < 0)
        return 0;
    // With 10 items in 4 columns, row 2 has 10 - 8 = 2 cells, and row 3 would have -2, which
    // becomes 0.
    return std::clamp(m_source->rowCount() - first(), 0, m_rows->columns());
}

// Turns the source row `from` into a cell: for a row starting at item 4, a change from item 6 on
// starts at cell 2, and one from item 1 on starts at cell 0. Only cells present both before and
// after are told, since added ones are read fresh. Resizing comes first so that the signalled
// indexes fit the new length.
void GridRowCells::refresh(int from) {
    const int shown = available();
    const int kept = std::min(shown, m_shown);
    const int changed = std::max(0, from - first());
    resizeTo(m_shown, shown);
    if (changed < kept)
        emit dataChanged(index(changed), index(kept - 1));
}

// Cuts the changed range down to this row's cells. Source rows 3 to 9 against a row of 4 cells
// starting at item 4 give cells 0 to 3; a range wholly outside the row leaves `from` above `to`
// and signals nothing.
void GridRowCells::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                     const QList<int>& roles) {
    const int from = std::max(topLeft.row() - first(), 0);
    const int to = std::min(bottomRight.row() - first(), m_shown - 1);
    if (from <= to)
        emit dataChanged(index(from), index(to), roles);
}
