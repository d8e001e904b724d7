#pragma once

#include "sidebar/ItemBase.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

class Contact;
class Device;
class Group;
class ItemBase;
class Message;
class OrvApp;

// The role that gives a row's kind: 1 contact, 2 group, 3 device.
constexpr int ItemTypeRole = Qt::UserRole + 100;

// What the three sidebar models share: every row is a row widget that the
// model creates, fills and owns, in display order (most recent conversation
// first). A row's widget is made when the row is first painted, measured or
// asked for, so a list of thousands of conversations costs a widget per row
// on screen; its record, latest message and sort key are kept from the fill.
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

    // The row's widget (made now when it was not yet); null outside the rows.
    ItemBase* getItem(const QModelIndex& index) const;
    ItemBase* itemAt(int row) const;
    // The row's records without making its widget.
    Contact* contactAt(int row) const;
    Group* groupAt(int row) const;
    Device* deviceAt(int row) const;
    uint64_t sortKeyAt(int row) const;
    // Rows whose widget exists (tests, benchmarks).
    int madeItems() const;
    void clear();
    // A rebuild: clear, the adds, then endFill; the views learn of it once, as
    // a reset, instead of once per added row.
    void beginFill();
    void endFill();
    // Stable: rows with equal keys keep their order.
    void sortItems();

protected:
    struct Row {
        Contact* contact = nullptr;
        Group* group = nullptr;
        Device* device = nullptr;
        // What the widget shows of the latest message; no record is kept, since
        // it may leave the message cache.
        ItemBase::Latest latest;
        uint64_t key = 0;
        // The unread count counted for the row, -1 when the widget counts itself.
        int unread = -1;
        ItemBase* item = nullptr;
    };

    // Makes and fills the widget of a row.
    virtual ItemBase* makeItem(const Row& row) const = 0;
    virtual int itemType() const = 0;
    virtual QString toolTip(const Row& row) const = 0;
    // Tells the receivers of the drop signal.
    virtual void emitDrop(const Row& row, const QMimeData* data) = 0;

    void appendRow(const Row& row);
    void insertRowAt(int index, const Row& row);
    void removeRowAt(int index);
    // Row of the first row whose record matches, -1 when none.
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
    // The row's visible texts, for assistive tools and the test widget map.
    static QString accessibleText(ItemBase* item);
    // Drops the events that filling a row widget posted to it and its labels.
    static void settle(ItemBase* item);

    OrvApp* mpApp;
    mutable std::vector<Row> mRows;
    bool mFilling = false;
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
