#include "composer/AttachItemContact.h"

#include "media/MediaUtil.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"

#include "ui_AttachItemContact.h"

#include <QImage>
#include <QPixmap>

namespace {
QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}
} // namespace

AttachItemContact::AttachItemContact(Contact* pContact, QWidget* parent)
    : QWidget(parent), mpUi(std::make_unique<Ui::AttachItemContact>()), mAddress(fromUtf8(pContact->getAddress()))
{
    mpUi->setupUi(this);
    mpUi->contactName->setText(fromUtf8(pContact->getDisplayName()));
    mpUi->contactAddress->setText(mAddress);
    const std::vector<uint8_t> picture = pContact->getContactData().getPicture();
    QImage avatar;
    if (!picture.empty() && decodeImageBounded(picture, "JPG", avatar))
        mpUi->contactIcon->setPixmap(QPixmap::fromImage(avatar));
    else
        mpUi->contactIcon->setPixmap(QPixmap(QStringLiteral(":/images/avatar_contact.png")));
    connect(mpUi->contactRemove, &QPushButton::clicked, this, &AttachItemContact::removeContact);
}

AttachItemContact::~AttachItemContact() = default;

void AttachItemContact::removeContact()
{
    Q_EMIT signalRemoveContact(this);
}
