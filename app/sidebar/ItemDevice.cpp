#include "sidebar/ItemDevice.h"

#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "stores/Device.h"

#include "ui_ItemDevice.h"

ItemDevice::ItemDevice(OrvApp* app, QWidget* parent, Qt::WindowFlags flags)
    : ItemBase(parent, flags), mpUi(new Ui::ItemDevice), mpApp(app)
{
    mpUi->setupUi(this);
}

ItemDevice::~ItemDevice() = default;

QString ItemDevice::iconFor(int type, int os)
{
    switch (type) {
    case 0:
        return os == 1 ? QStringLiteral(":/images/device_icon_iphone.png")
                       : QStringLiteral(":/images/device_icon_smartphone.png");
    case 1:
        return os == 1 ? QStringLiteral(":/images/device_icon_ipad.png")
                       : QStringLiteral(":/images/device_icon_tablet.png");
    case 2:
        return os == 2 ? QStringLiteral(":/images/device_icon_mac_book.png")
                       : QStringLiteral(":/images/device_icon_notebook.png");
    case 3:
        return os == 2 ? QStringLiteral(":/images/device_icon_mac.png")
                       : QStringLiteral(":/images/device_icon_desktop.png");
    default:
        return QString();
    }
}

void ItemDevice::setDevice(Device* pDevice)
{
    mpDevice = pDevice;
    if (!pDevice)
        return;
    mpUi->name->setText(fromUtf8(pDevice->getName()));
    QString icon = iconFor(pDevice->getClientType(), pDevice->getClientOs());
    if (!icon.isEmpty())
        mpUi->image->setPixmap(QPixmap(icon));
    MessageStoreDB* store = messageStore(mpApp);
    int unread = takeUnread([&] { return store ? store->countUnreadForClient(pDevice) : 0; });
    mpUi->unread->setText(QString::number(unread));
    mpUi->unread->setVisible(unread > 0);
}

void ItemDevice::setLatest(const Latest& latest)
{
    mLatest = latest;
    updateStatus();
}

void ItemDevice::updateStatus()
{
    QString text = mLatest.line;
    if (!text.isEmpty())
        mpUi->status->setText(text);
    mpUi->status->setVisible(!text.isEmpty());
}

uint64_t ItemDevice::sortKeyFor(const Device* pDevice, const Message* pLatest)
{
    if (pLatest)
        return pLatest->getCreateTime();
    if (pDevice)
        return uint64_t(pDevice->getUpdateTime());
    return 0;
}
