#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

// A list model whose rows come and go at its end only.
class TailListModel : public QAbstractListModel {
    Q_OBJECT

protected:
    using QAbstractListModel::QAbstractListModel;
    // Sets `count`, this model's row count, to `wanted`, adding or taking rows at the end.
    void resizeTo(int& count, int wanted);
};

// The rows of a grid over a list model: one row per `columns` items, the last one partial. Rows
// are added and taken at the end as the list grows and shrinks, so the view keeps its place and
// its delegates; what a row shows is its cells' business (GridRowCells).
class GridRows : public TailListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QAbstractItemModel* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit GridRows(QObject* parent = nullptr);

    [[nodiscard]] QAbstractItemModel* source() const { return m_source; }
    void setSource(QAbstractItemModel* source);
    [[nodiscard]] int columns() const { return m_columns; }
    void setColumns(int columns);
    [[nodiscard]] int count() const { return m_rows; }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

signals:
    void sourceChanged();
    void columnsChanged();
    void countChanged();

private:
    [[nodiscard]] int wanted() const;
    // Follows the source's length with rows added or taken at the end.
    void follow();
    void reset();

    QPointer<QAbstractItemModel> m_source;
    int m_columns = 1;
    int m_rows = 0;
};

// The cells of one row of a grid's rows: the items of the rows' list from `row` times its columns
// on, with the list's roles and `item`, the item's place in the list. A row reused for another
// place changes `row`: its cells are told their data changed and keep their delegates; only a
// partial last row, or new columns, add or take cells.
class GridRowCells : public TailListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(GridRows* rows READ rows WRITE setRows NOTIFY rowsChanged)
    Q_PROPERTY(int row READ row WRITE setRow NOTIFY rowChanged)

public:
    explicit GridRowCells(QObject* parent = nullptr);

    [[nodiscard]] GridRows* rows() const { return m_rows; }
    void setRows(GridRows* rows);
    [[nodiscard]] int row() const { return m_row; }
    void setRow(int row);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void rowsChanged();
    void rowChanged();

private:
    [[nodiscard]] int first() const;
    [[nodiscard]] int available() const;
    void follow();
    // After the list, the row or the columns changed: cells added or taken at the end, the rest
    // from the list's row `from` on told.
    void refresh(int from = 0);
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                           const QList<int>& roles);

    QPointer<GridRows> m_rows;
    QPointer<QAbstractItemModel> m_source;
    int m_row = -1;
    int m_shown = 0;
    int m_itemRole = Qt::UserRole;
};
