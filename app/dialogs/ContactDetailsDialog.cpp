#include "dialogs/ContactDetailsDialog.h"

#include "shell/Modal.h"
#include "stores/Contact.h"
#include "window/MainWindow.h"

#include <QQuickItem>

namespace {
} // namespace

ContactDetailsDialog::ContactDetailsDialog(MainWindow* pMainWindow)
    : DialogWindow(pMainWindow), mpMainWindow(pMainWindow)
{
}

bool ContactDetailsDialog::prepare(Contact* pContact)
{
    mpContact = pContact;
    QString title = tr("Contact Details:") + QLatin1Char(' ') + QString::fromStdString(pContact->getDisplayName());
    if (!init(title, QStringLiteral("qrc:/dialogs/ContactDetailsDialog.qml")))
        return false;
    QQuickItem* page = mPages.first();
    ContactData card = pContact->getContactData();
    page->setProperty("address", QString::fromStdString(pContact->getAddress()));
    page->setProperty("name", QString::fromStdString(card.getName().getText()));
    const std::vector<uint8_t>& picture = card.getPicture();
    if (!picture.empty()) {
        // A picture that does not decode leaves the placeholder in place.
        QImage image;
        if (decodeImageBounded(picture, "JPG", image, kCardPicture))
            setPhoto(image);
    }
    QString fingerprint = QString::fromStdString(pContact->getKeyFingerprint());
    if (fingerprint.size() > 23)
        fingerprint[23] = QLatin1Char('\n');
    page->setProperty("keyFingerprint", fingerprint);
    connect(rootObject(), SIGNAL(signalDialogButton(int)), this, SLOT(onDialogButton(int)));
    connect(page, SIGNAL(signalDeleteMessages()), this, SLOT(onDeleteMessages()));
    connect(page, SIGNAL(signalDeleteContact()), this, SLOT(onDeleteContact()));
    return true;
}

void ContactDetailsDialog::showContact(Contact* pContact)
{
    if (!pContact || !prepare(pContact))
        return;
    Modal::exec(*this);
}

void ContactDetailsDialog::setPhoto(const QImage& image)
{
    if (QQuickItem* photo = findItem(mPages.value(0), QStringLiteral("photo")))
        photo->setProperty("source", imageToDataUrl(image));
}

void ContactDetailsDialog::onDialogButton(int)
{
    close();
}

void ContactDetailsDialog::onDeleteMessages()
{
    mpMainWindow->deleteContactMessages(mpContact);
}

void ContactDetailsDialog::onDeleteContact()
{
    if (mpMainWindow->deleteContact(mpContact))
        close();
}
