#include "sidebar/ItemGroup.h"

#include "app/OrvApp.h"
#include "media/AvatarCache.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Group.h"

#include "ui_ItemGroup.h"

#include <algorithm>

ItemGroup::ItemGroup(OrvApp* app, QWidget* parent, Qt::WindowFlags flags)
    : ItemBase(parent, flags), mpUi(new Ui::ItemGroup), mpApp(app)
{
    mpUi->setupUi(this);
}

ItemGroup::~ItemGroup() = default;

void ItemGroup::setGroup(Group* pGroup)
{
    mpGroup = pGroup;
    if (!pGroup)
        return;
    mpUi->name->setText(fromUtf8(pGroup->getName()));
    mpUi->name->setEnabled(pGroup->getRole() >= 50);

    std::vector<uint8_t> image = pGroup->getImage();
    if (!image.empty()) {
        int ratio = std::max(1, int(mpUi->image->devicePixelRatioF()));
        QPixmap picture = AvatarCache::fitted(image, mpUi->image->size() * ratio);
        mpUi->image->setPixmap(picture.isNull() ? QPixmap(QStringLiteral(":/images/avatar_group.png")) : picture);
    }
    updateStatus();

    MessageStoreDB* store = messageStore(mpApp);
    int unread = takeUnread([&] { return store ? store->countUnreadForGroup(pGroup) : 0; });
    mpUi->unread->setText(QString::number(unread));
    mpUi->unread->setVisible(unread > 0);
}

void ItemGroup::setLatest(const Latest& latest)
{
    mLatest = latest;
    updateStatus();
}

void ItemGroup::updateStatus()
{
    QString text;
    if (mpGroup && mpGroup->getRole() < 50)
        text = tr("Invited to join") + QLatin1Char('\n');
    if (mLatest.present) {
        QString sender;
        uint64_t userId = mLatest.userId;
        if (userId != 0) {
            if (Contact* c = findContactByUserId(userId))
                sender = fromUtf8(c->getDisplayName());
            else if (mpGroup)
                if (Group::MemberPtr m = mpGroup->findMemberByUserId(userId))
                    sender = fromUtf8(m->getAddress());
        } else if (mpApp) {
            sender = fromUtf8(mpApp->client().profile().getContactData().getName().getText());
        }
        if (!sender.isEmpty())
            mpUi->sender->setText(sender);
        mpUi->sender->setVisible(!sender.isEmpty());
        if (text.isEmpty())
            text = mLatest.line;
    } else {
        mpUi->sender->hide();
    }
    if (!text.isEmpty())
        mpUi->status->setText(text);
    mpUi->status->setVisible(!text.isEmpty());
}

uint64_t ItemGroup::sortKeyFor(const Group* pGroup, const Message* pLatest)
{
    if (pLatest)
        return pLatest->getCreateTime();
    if (pGroup)
        return uint64_t(pGroup->getUpdateTime());
    return 0;
}
