#include "sidebar/SidebarListModel.h"

#include "log/LogPrint.h"
#include "sidebar/ItemBase.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

SidebarListModel::SidebarListModel(OrvApp* app, QObject* parent) : QAbstractListModel(parent), mpApp(app) {}

SidebarListModel::~SidebarListModel()
{
    for (ItemBase* item : mRows)
        delete item;
}

int SidebarListModel::rowCount(const QModelIndex&) const
{
    return int(mRows.size());
}

ItemBase* SidebarListModel::itemAt(int row) const
{
    if (row < 0 || size_t(row) >= mRows.size())
        return nullptr;
    return mRows[size_t(row)];
}

ItemBase* SidebarListModel::getItem(const QModelIndex& index) const
{
    return itemAt(index.row());
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const
{
    ItemBase* item = getItem(index);
    if (!item || (!item->getContact() && !item->getGroup() && !item->getDevice()))
        return QVariant();
    if (role == Qt::ToolTipRole)
        return toolTip(item);
    if (role == ItemTypeRole)
        return QVariant(item->getItemType());
    return QVariant();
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
    ItemBase* item = parent.isValid() && parent.model() == this ? getItem(parent) : nullptr;
    if (!item)
        return false;
    emitDrop(item, data);
    return true;
}

void SidebarListModel::clear()
{
    beginResetModel();
    for (ItemBase* item : mRows)
        delete item;
    mRows.clear();
    endResetModel();
}

void SidebarListModel::sortItems()
{
    if (mRows.empty())
        return;
    std::stable_sort(mRows.begin(), mRows.end(),
                     [](ItemBase* a, ItemBase* b) { return a->getSortKey() > b->getSortKey(); });
    Q_EMIT dataChanged(index(0), index(int(mRows.size()) - 1), {});
}

void SidebarListModel::appendRow(ItemBase* item)
{
    insertRowAt(int(mRows.size()), item);
}

void SidebarListModel::insertRowAt(int row, ItemBase* item)
{
    beginInsertRows(QModelIndex(), row, row);
    mRows.insert(mRows.begin() + row, item);
    endInsertRows();
}

void SidebarListModel::announceRow(int row)
{
    Q_EMIT dataChanged(index(row), index(row), {});
}

void SidebarListModel::placeRefilled(int row)
{
    if (row > 0 && mRows[size_t(row)]->getSortKey() >= mRows[size_t(row) - 1]->getSortKey()) {
        LogPrint::log("NEED TO UPDATE SORT ORDER");
        sortItems();
        return;
    }
    announceRow(row);
}

SidebarItemDelegate::SidebarItemDelegate(SidebarListModel* model) : QStyledItemDelegate(nullptr), mpModel(model) {}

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
