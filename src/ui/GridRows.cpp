#include "ui/GridRows.h"

GridRows::GridRows(QObject* parent) : QAbstractListModel(parent) {
    connect(this, &QAbstractItemModel::rowsInserted, this, &GridRows::countChanged);
    connect(this, &QAbstractItemModel::rowsRemoved, this, &GridRows::countChanged);
    connect(this, &QAbstractItemModel::modelReset, this, &GridRows::countChanged);
}

void GridRows::setSource(QAbstractItemModel* source) {
    if (source == m_source)
        return;
    if (m_source)
        m_source->disconnect(this);
    m_source = source;
    if (m_source) {
        connect(m_source, &QAbstractItemModel::rowsInserted, this, &GridRows::follow);
        connect(m_source, &QAbstractItemModel::rowsRemoved, this, &GridRows::follow);
        connect(m_source, &QAbstractItemModel::modelReset, this, &GridRows::follow);
        connect(m_source, &QAbstractItemModel::layoutChanged, this, &GridRows::follow);
    }
    reset();
    emit sourceChanged();
}

void GridRows::setColumns(int columns) {
    columns = qMax(1, columns);
    if (columns == m_columns)
        return;
    // Each row follows the new width with its own cells; only rows at the end come and go.
    m_columns = columns;
    follow();
    emit columnsChanged();
}

int GridRows::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

QVariant GridRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || role != Qt::DisplayRole)
        return {};
    return index.row() * m_columns;
}

int GridRows::wanted() const {
    const int items = m_source ? m_source->rowCount() : 0;
    return (items + m_columns - 1) / m_columns;
}

void GridRows::follow() {
    const int rows = wanted();
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
}

void GridRows::reset() {
    beginResetModel();
    m_rows = wanted();
    endResetModel();
}
