#include "sidebar/ItemContact.h"

#include "crypto/ContactColor.h"
#include "media/AvatarCache.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "stores/Contact.h"

#include "ui_ItemContact.h"

#include <algorithm>

namespace {
QString colourHex(uint32_t rgb)
{
    return QStringLiteral("%1").arg(rgb & 0xffffffu, 6, 16, QLatin1Char('0'));
}

void setSheet(QWidget* widget, const QString& sheet)
{
    if (widget->styleSheet() != sheet)
        widget->setStyleSheet(sheet);
}
} // namespace

ItemContact::ItemContact(OrvApp* app, QWidget* parent, Qt::WindowFlags flags)
    : ItemBase(parent, flags), mpUi(new Ui::ItemContact), mpApp(app)
{
    mpUi->setupUi(this);
}

ItemContact::~ItemContact() = default;

void ItemContact::setContact(Contact* pContact)
{
    mpContact = pContact;
    if (!pContact)
        return;
    mpUi->name->setText(fromUtf8(pContact->getDisplayName()));
    mpUi->name->setEnabled(pContact->getTrustLevel() >= 50);

    ContactData card = pContact->getContactData();
    if (!card.getPicture().empty()) {
        int ratio = std::max(1, int(mpUi->image->devicePixelRatioF()));
        QPixmap picture = AvatarCache::fitted(card.getPicture(), mpUi->image->size() * ratio);
        // A picture that does not decode shows the silhouette, not a stale picture.
        mpUi->image->setPixmap(picture.isNull() ? QPixmap(QStringLiteral(":/images/avatar_contact_overlay.png"))
                                                : picture);
    }

    std::string address = pContact->getAddress();
    // A style sheet set again is parsed and applied again: a row refreshed per
    // message keeps its colours.
    setSheet(mpUi->tagColor, QStringLiteral("color: #") + colourHex(getContactColor(address, false)) + ";");
    setSheet(mpUi->image, QStringLiteral("background-color: #") + colourHex(getContactColor(address, true)) + ";");

    MessageStoreDB* store = messageStore(mpApp);
    int unread = takeUnread([&] { return store ? store->countUnreadForUser(pContact) : 0; });
    mpUi->unread->setText(QString::number(unread));
    mpUi->unread->setVisible(unread > 0);
}

void ItemContact::setLatest(const Latest& latest)
{
    mLatest = latest;
    updateStatus();
}

void ItemContact::updateStatus()
{
    QString text;
    if (mpContact) {
        int trust = mpContact->getTrustLevel();
        if (trust < 20)
            text = tr("Contact Request");
        else if (trust < 50)
            text = tr("Pending Confirmation");
    }
    if (text.isEmpty() && mLatest.present)
        text = mLatest.line;
    if (!text.isEmpty())
        mpUi->status->setText(text);
    mpUi->status->setVisible(!text.isEmpty());
}

uint64_t ItemContact::sortKeyFor(const Contact* pContact, const Message* pLatest)
{
    if (pLatest)
        return pLatest->getCreateTime();
    if (pContact)
        return uint64_t(pContact->getUpdateTime());
    return 0;
}
