#include "sidebar/SidebarListModel.h"

#include "log/LogPrint.h"
#include "sidebar/ItemBase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPainter>

#include <algorithm>

SidebarListModel::SidebarListModel(OrvApp* app, QObject* parent) : QAbstractListModel(parent), mpApp(app)
{
}

SidebarListModel::~SidebarListModel()
{
    for (Row& r : mRows)
        delete r.item;
}

int SidebarListModel::rowCount(const QModelIndex&) const
{
    return int(mRows.size());
}

ItemBase* SidebarListModel::itemAt(int row) const
{
    if (row < 0 || size_t(row) >= mRows.size())
        return nullptr;
    Row& r = mRows[size_t(row)];
    if (!r.item) {
        r.item = makeItem(r);
        settle(r.item);
    }
    return r.item;
}

ItemBase* SidebarListModel::getItem(const QModelIndex& index) const
{
    return itemAt(index.row());
}

Contact* SidebarListModel::contactAt(int row) const
{
    return row >= 0 && size_t(row) < mRows.size() ? mRows[size_t(row)].contact : nullptr;
}

Group* SidebarListModel::groupAt(int row) const
{
    return row >= 0 && size_t(row) < mRows.size() ? mRows[size_t(row)].group : nullptr;
}

Device* SidebarListModel::deviceAt(int row) const
{
    return row >= 0 && size_t(row) < mRows.size() ? mRows[size_t(row)].device : nullptr;
}

uint64_t SidebarListModel::sortKeyAt(int row) const
{
    return row >= 0 && size_t(row) < mRows.size() ? mRows[size_t(row)].key : 0;
}

int SidebarListModel::madeItems() const
{
    int n = 0;
    for (const Row& r : mRows)
        n += r.item != nullptr;
    return n;
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const
{
    int row = index.row();
    if (row < 0 || size_t(row) >= mRows.size())
        return QVariant();
    const Row& r = mRows[size_t(row)];
    if (!r.contact && !r.group && !r.device)
        return QVariant();
    if (role == Qt::ToolTipRole)
        return toolTip(r);
    if (role == ItemTypeRole)
        return QVariant(itemType());
    if (role == Qt::AccessibleTextRole)
        return accessibleText(itemAt(row));
    return QVariant();
}

QString SidebarListModel::accessibleText(ItemBase* item)
{
    // What the row shows, in the order of its form: name, sender, status, unread count.
    QStringList parts;
    if (item)
        for (QLabel* label : item->findChildren<QLabel*>())
            if (label->isVisibleTo(item) && !label->text().isEmpty())
                parts << label->text();
    return parts.join(QStringLiteral(" | "));
}

Qt::ItemFlags SidebarListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (index.isValid())
        f |= Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    return f;
}

bool SidebarListModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const
{
    return true;
}

bool SidebarListModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int, const QModelIndex& parent)
{
    // Only a drop onto one of the rows means anything.
    int row = parent.isValid() && parent.model() == this ? parent.row() : -1;
    if (row < 0 || size_t(row) >= mRows.size())
        return false;
    emitDrop(mRows[size_t(row)], data);
    return true;
}

void SidebarListModel::clear()
{
    beginResetModel();
    for (Row& r : mRows)
        delete r.item;
    mRows.clear();
    endResetModel();
}

void SidebarListModel::beginFill()
{
    beginResetModel();
    for (Row& r : mRows)
        delete r.item;
    mRows.clear();
    mFilling = true;
}

void SidebarListModel::endFill()
{
    mFilling = false;
    endResetModel();
}

void SidebarListModel::sortItems()
{
    if (mRows.empty())
        return;
    std::stable_sort(mRows.begin(), mRows.end(), [](const Row& a, const Row& b) { return a.key > b.key; });
    if (!mFilling)
        Q_EMIT dataChanged(index(0), index(int(mRows.size()) - 1), {});
}

void SidebarListModel::appendRow(const Row& row)
{
    insertRowAt(int(mRows.size()), row);
}

void SidebarListModel::insertRowAt(int index, const Row& row)
{
    if (mFilling) {
        mRows.insert(mRows.begin() + index, row);
        return;
    }
    beginInsertRows(QModelIndex(), index, index);
    mRows.insert(mRows.begin() + index, row);
    endInsertRows();
}

void SidebarListModel::removeRowAt(int index)
{
    beginRemoveRows(QModelIndex(), index, index);
    ItemBase* item = mRows[size_t(index)].item;
    mRows.erase(mRows.begin() + index);
    endRemoveRows();
    delete item;
}

void SidebarListModel::settle(ItemBase* item)
{
    // A row is never shown: its layout is set when the delegate resizes and
    // renders it, so the layout requests that its setup and fills post would
    // only pile up. With many pending, every later post or delete scans the
    // whole queue.
    QCoreApplication::removePostedEvents(item, 0);
    for (QObject* child : item->children())
        QCoreApplication::removePostedEvents(child, 0);
}

void SidebarListModel::announceRow(int row)
{
    Q_EMIT dataChanged(index(row), index(row), {});
}

void SidebarListModel::placeRefilled(int row)
{
    if (row > 0 && mRows[size_t(row)].key >= mRows[size_t(row) - 1].key) {
        LogPrint::log("NEED TO UPDATE SORT ORDER");
        sortItems();
        return;
    }
    announceRow(row);
}

SidebarItemDelegate::SidebarItemDelegate(SidebarListModel* model) : QStyledItemDelegate(nullptr), mpModel(model)
{
}

void SidebarItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    ItemBase* item = mpModel->itemAt(index.row());
    if (!item)
        return;
    item->resize(option.rect.size());
    QPalette palette = QApplication::palette();
    QColor background = Qt::transparent;
    if (option.state & QStyle::State_Selected)
        background = QColor(Qt::lightGray);
    else if (option.state & QStyle::State_MouseOver)
        background = QColor(0xf0, 0xf0, 0xf0);
    palette.setBrush(QPalette::Window, QBrush(background));
    item->setPalette(palette);
    painter->save();
    painter->translate(option.rect.topLeft());
    item->render(painter, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter->restore();
}

QSize SidebarItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    ItemBase* item = mpModel->itemAt(index.row());
    return item ? item->sizeHint() : QSize();
}
