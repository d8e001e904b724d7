#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

// The rows of the group dialog's member list: members of the group or, while
// members are being added, the user's contacts; kept in name order.
class GroupMembersModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum GroupMemberRole {
        NameRole = Qt::DisplayRole,
        AddressRole = Qt::UserRole,
        SubTitleRole,
        ImageRole,
        SelectedRole,
        ImmutableRole,
        AddContactOption
    };
    Q_ENUM(GroupMemberRole)

    struct Item {
        QString name;
        QString address;
        QString subTitle;
        QString image;
        bool selected = false;
        bool immutable = false;
        bool addContactOption = false;
    };

    GroupMembersModel() = default;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE QVariantMap get(int row) const;
    Q_INVOKABLE void append(const QString& name, const QString& address, const QString& subTitle, const QString& image,
                            bool immutable, bool selected, bool addContactOption);
    Q_INVOKABLE void set(int row, const QString& name, const QString& address);
    Q_INVOKABLE void select(int row, bool bSelect);
    Q_INVOKABLE void selectAll(bool bSelect);
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void clear();

private:
    QList<Item> mItems;
};

Q_DECLARE_METATYPE(GroupMembersModel*)
