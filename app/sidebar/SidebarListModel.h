#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

class ItemBase;
class OrvApp;

// The role that gives a row's kind: 1 contact, 2 group, 3 device.
constexpr int ItemTypeRole = Qt::UserRole + 100;

// What the three sidebar models share: rows are row widgets that the model
// creates, fills and owns, in display order (most recent conversation first).
class SidebarListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SidebarListModel(OrvApp* app, QObject* parent = nullptr);
    ~SidebarListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    ItemBase* getItem(const QModelIndex& index) const;
    ItemBase* itemAt(int row) const;
    void clear();
    // Stable: rows with equal keys keep their order.
    void sortItems();

protected:
    virtual QString toolTip(ItemBase* item) const = 0;
    // Tells the receivers of the drop signal; the row's record may be null.
    virtual void emitDrop(ItemBase* item, const QMimeData* data) = 0;

    void appendRow(ItemBase* item);
    void insertRowAt(int row, ItemBase* item);
    // Row of the first item whose record matches, -1 when none.
    template <typename Match>
    int findRow(Match match) const
    {
        for (size_t i = 0; i < mRows.size(); ++i)
            if (match(mRows[i]))
                return int(i);
        return -1;
    }
    // After a refill of the row: re-sorts when it now belongs at or above the
    // row before it, else announces just that row.
    void placeRefilled(int row);
    void announceRow(int row);

    OrvApp* mpApp;
    std::vector<ItemBase*> mRows;
};

// Paints a row by rendering its row widget into the cell.
class SidebarItemDelegate : public QStyledItemDelegate {
public:
    explicit SidebarItemDelegate(SidebarListModel* model);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    SidebarListModel* mpModel;
};
