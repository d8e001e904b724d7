// Sending what the composer holds to the conversation selected in the
// sidebar, the forward menu, and what gets attached to the composer.
#include "window/MainWindow.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "composer/ComposeMessage.h"
#include "composer/TakeScreenshotDialog.h"
#include "log/LogPrint.h"
#include "media/MediaUtil.h"
#include "messages/Message.h"
#include "messages/MessageTypes.h"
#include "shell/Modal.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "util/StringUtils.h"
#include "window/PageMain.h"

#include <QCryptographicHash>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageWriter>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <map>

namespace {

constexpr int kMaxAttachedUrls = 10;
constexpr int kPreviewSide = 512;
// A busy picture can exceed the preview limit at the usual quality; it gets a
// coarser preview rather than none.
constexpr int kPreviewQualities[] = {50, 30, 15};
constexpr int kMaxNameTries = 1000;
constexpr int kAvatarIconSide = 64;
constexpr size_t kAvatarCacheMax = 2000;

MainWindow::MenuChooser gForwardMenuChooser;

struct Target {
    Contact* contact = nullptr;
    Group* group = nullptr;
    Device* device = nullptr;
    bool any() const { return contact || group || device; }
};

// The conversation selected on the sidebar's current tab.
Target selectedTarget(PageMain* page)
{
    Target target;
    Sidebar* sidebar = page ? page->sidebar() : nullptr;
    if (!sidebar)
        return target;
    switch (sidebar->currentTab()) {
    case Sidebar::kTabContacts:
        target.contact = sidebar->currentContact();
        break;
    case Sidebar::kTabGroups:
        target.group = sidebar->currentGroup();
        break;
    case Sidebar::kTabDevices:
        target.device = sidebar->currentDevice();
        break;
    default:
        break;
    }
    return target;
}

// Decoded once per picture, not each time a menu opens.
QIcon avatarIcon(const std::vector<uint8_t>& picture, const QString& fallback)
{
    static std::map<QByteArray, QIcon> cache;
    if (picture.empty())
        return QIcon(fallback);
    QByteArray key = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(picture.data()), int(picture.size())),
        QCryptographicHash::Md5);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    QImage image;
    QIcon icon(fallback);
    if (decodeImageBounded(picture, "JPG", image))
        icon = QIcon(QPixmap::fromImage(
            image.scaled(kAvatarIconSide, kAvatarIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    if (cache.size() >= kAvatarCacheMax)
        cache.clear();
    cache.emplace(key, icon);
    return icon;
}

} // namespace

bool MainWindow::hasConversation() const
{
    return selectedTarget(mpPageMain).any();
}

void MainWindow::setForwardMenuChooser(MenuChooser chooser)
{
    gForwardMenuChooser = std::move(chooser);
}

bool MainWindow::sendTextMessage(const QString& text)
{
    return sendMessage(text, nullptr, nullptr).any;
}

MainWindow::SendResult MainWindow::sendFileMessage(const QString& text, const QStringList& files)
{
    return sendMessage(text, &files, nullptr);
}

bool MainWindow::sendContactMessage(const QString& text, Contact* pContact)
{
    if (!pContact)
        return sendMessage(text, nullptr, nullptr).any;
    std::vector<Contact*> contacts{pContact};
    return sendMessage(text, nullptr, &contacts).any;
}

MainWindow::SendResult MainWindow::sendMessage(const QString& text, const QStringList* files,
                                               const std::vector<Contact*>* contacts)
{
    SendResult result;
    // Empty lists count as not given.
    if (files && files->isEmpty())
        files = nullptr;
    if (contacts && contacts->empty())
        contacts = nullptr;

    const Target target = selectedTarget(mpPageMain);
    if (!target.any() || (text.isEmpty() && !files && !contacts))
        return result;

    const std::string utf8 = text.toStdString();
    if (utf8.size() > MessageLimits::MESSAGE_TEXT_LENGTH) {
        Modal::message(tr("The message is too long to be sent: it has %1 bytes, and at most %2 bytes can be sent.\n\n"
                          "Nothing was sent; please shorten the text.")
                           .arg(qulonglong(utf8.size()))
                           .arg(qulonglong(MessageLimits::MESSAGE_TEXT_LENGTH)),
                       tr("Send Message"));
        return result;
    }
    // A file gone or unreadable since it was attached stays behind and is
    // named afterwards; every other file goes, the text riding on the last.
    QStringList readable;
    QStringList unreadable;
    if (files) {
        for (const QString& path : *files) {
            QFileInfo info(path);
            (info.isFile() && info.isReadable() ? readable : unreadable) << path;
        }
    }

    TivenClientX* c = client();
    auto sendText = [&](const std::string& t) -> Message* {
        if (target.group)
            return c->sendText(target.group, t);
        if (target.contact)
            return c->sendText(target.contact, t);
        return c->sendText(target.device, t);
    };

    QStringList failed;
    if (files) {
        result.textSent = text.isEmpty();
        if (readable.isEmpty() && !utf8.empty()) {
            result.any = result.textSent = sendText(utf8) != nullptr;
            if (!result.any)
                failed << tr("the text");
        }
        for (int i = 0; i < readable.size(); ++i) {
            const QString& path = readable.at(i);
            const std::string p = path.toStdString();
            const bool last = i == readable.size() - 1;
            const std::string t = last ? utf8 : std::string();
            std::vector<uint8_t> preview;
            bool image = false;
            for (int quality : kPreviewQualities) {
                preview.clear();
                if (!imageFileToJpeg(p, preview, kPreviewSide, kPreviewSide, quality, false))
                    break;
                if (preview.size() <= MessageLimits::MESSAGE_PREVIEW_IMAGE_SIZE) {
                    image = true;
                    break;
                }
            }
            Message* m = nullptr;
            if (image) {
                if (target.group)
                    m = c->sendImage(target.group, t, p, std::string(), preview);
                else if (target.contact)
                    m = c->sendImage(target.contact, t, p, std::string(), preview);
                else
                    m = c->sendImage(target.device, t, p, std::string(), preview);
            } else {
                if (target.group)
                    m = c->sendFile(target.group, t, p);
                else if (target.contact)
                    m = c->sendFile(target.contact, t, p);
                else
                    m = c->sendFile(target.device, t, p);
            }
            if (m) {
                result.any = true;
                result.sentFiles << path;
                if (last)
                    result.textSent = true;
            } else {
                LogPrint::log("sendMessage: the file could not be sent: %s", p);
                failed << QFileInfo(path).fileName();
                // The text rode on this file: it goes on its own.
                if (last && !utf8.empty() && sendText(utf8)) {
                    result.any = true;
                    result.textSent = true;
                }
            }
        }
    } else if (contacts) {
        Contact* forwarded = contacts->front();
        Message* m = nullptr;
        if (target.group)
            m = c->sendContactForward(target.group, utf8, forwarded);
        else if (target.contact)
            m = c->sendContactForward(target.contact, utf8, forwarded);
        else
            m = c->sendContactForward(target.device, utf8, forwarded);
        result.any = result.textSent = m != nullptr;
        if (!m)
            failed << QString::fromStdString(forwarded->getDisplayName());
    } else {
        result.any = result.textSent = sendText(utf8) != nullptr;
        if (!result.any)
            failed << tr("the text");
    }

    if (mainPageReady()) {
        if (target.contact)
            mpPageMain->updateContact(target.contact);
        else if (target.group)
            mpPageMain->updateGroup(target.group);
    }
    QStringList problems;
    if (!unreadable.isEmpty())
        problems << tr("These files cannot be read any more and were not sent:\n\n%1")
                        .arg(unreadable.join(QLatin1Char('\n')));
    if (!failed.isEmpty())
        problems << tr("Could not send:\n\n%1").arg(failed.join(QLatin1Char('\n')));
    if (!problems.isEmpty())
        Modal::message(problems.join(QStringLiteral("\n\n")), tr("Send Message"));
    return result;
}

QString MainWindow::deviceIconPath(int clientType, int clientOs)
{
    switch (clientType) {
    case 0:
        return clientOs == 1 ? QStringLiteral(":/images/device_icon_iphone.png")
                             : QStringLiteral(":/images/device_icon_smartphone.png");
    case 1:
        return clientOs == 1 ? QStringLiteral(":/images/device_icon_tablet.png")
                             : QStringLiteral(":/images/device_icon_ipad.png");
    case 2:
        return clientOs == 2 ? QStringLiteral(":/images/device_icon_mac_book.png")
                             : QStringLiteral(":/images/device_icon_notebook.png");
    case 3:
        return clientOs == 2 ? QStringLiteral(":/images/device_icon_mac.png")
                             : QStringLiteral(":/images/device_icon_desktop.png");
    default:
        return QStringLiteral(":/images/device_icon_smartphone.png");
    }
}

bool MainWindow::showForwardMenu(std::vector<Contact*>& contacts, std::vector<Group*>& groups,
                                 std::vector<Device*>& devices)
{
    QMenu menu(this);
    QMenu* contactMenu = menu.addMenu(tr("Send To &Contact"));
    QMenu* groupMenu = menu.addMenu(tr("Send To &Group"));
    QMenu* deviceMenu = menu.addMenu(tr("Send To &Device"));

    std::vector<Contact*> allContacts;
    listContacts(allContacts);
    std::vector<std::pair<std::string, Contact*>> namedContacts;
    for (Contact* contact : allContacts)
        namedContacts.emplace_back(contact->getDisplayName(), contact);
    std::stable_sort(namedContacts.begin(), namedContacts.end(),
                     [](const auto& a, const auto& b) { return compareNoCase(a.first, b.first) < 0; });
    for (const auto& entry : namedContacts) {
        QAction* action = contactMenu->addAction(
            avatarIcon(entry.second->getContactData().getPicture(), QStringLiteral(":/images/avatar_contact.png")),
            QString::fromStdString(entry.first));
        action->setData(QVariant::fromValue<qulonglong>(entry.second->getUserId()));
    }

    std::vector<Group*> allGroups;
    listGroups(allGroups);
    std::vector<std::pair<std::string, Group*>> namedGroups;
    for (Group* group : allGroups)
        namedGroups.emplace_back(group->getName(), group);
    std::stable_sort(namedGroups.begin(), namedGroups.end(),
                     [](const auto& a, const auto& b) { return compareNoCase(a.first, b.first) < 0; });
    for (const auto& entry : namedGroups) {
        QAction* action =
            groupMenu->addAction(avatarIcon(entry.second->getImage(), QStringLiteral(":/images/avatar_team.png")),
                                 QString::fromStdString(entry.first));
        action->setData(QVariant::fromValue<qulonglong>(entry.second->getGroupId()));
    }

    std::vector<Device*> allDevices;
    listDevices(allDevices);
    std::vector<std::pair<std::string, Device*>> namedDevices;
    for (Device* device : allDevices)
        namedDevices.emplace_back(device->getName(), device);
    std::stable_sort(namedDevices.begin(), namedDevices.end(),
                     [](const auto& a, const auto& b) { return compareNoCase(a.first, b.first) < 0; });
    for (const auto& entry : namedDevices) {
        QAction* action =
            deviceMenu->addAction(QIcon(deviceIconPath(entry.second->getClientType(), entry.second->getClientOs())),
                                  QString::fromStdString(entry.first));
        action->setData(QVariant::fromValue<qulonglong>(entry.second->getClientId()));
    }

    QAction* chosen = gForwardMenuChooser ? gForwardMenuChooser(menu) : menu.exec(QCursor::pos());
    if (!chosen)
        return false;
    const uint64_t id = chosen->data().value<qulonglong>();
    QWidget* owner = chosen->parentWidget();
    if (owner == contactMenu) {
        if (Contact* contact = findContactByUserId(id))
            contacts.push_back(contact);
    } else if (owner == groupMenu) {
        if (Group* group = findGroup(id))
            groups.push_back(group);
    } else if (owner == deviceMenu) {
        if (Device* device = findDevice(id))
            devices.push_back(device);
    }
    return true;
}

void MainWindow::attachFile(const QString& path)
{
    LogPrint::log("Attach File: %s", path.toStdString());
    if (mpPageMain)
        mpPageMain->attachFile(path);
}

bool MainWindow::attachMimeData(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    bool attached = false;
    for (int i = 0; i < std::min<int>(kMaxAttachedUrls, urls.size()); ++i) {
        const QUrl& url = urls.at(i);
        if (url.isEmpty() || !url.isLocalFile())
            continue;
        // Pasted data is only data: a name is attached only when it names a
        // file we can read, never a folder, a device or a socket.
        const QString path = url.toLocalFile();
        QFileInfo info(path);
        if (path.isEmpty() || !info.isFile() || !info.isReadable()) {
            LogPrint::log("attachMimeData: not a readable file: %s", path.toStdString());
            continue;
        }
        attachFile(info.absoluteFilePath());
        attached = true;
    }
    return attached;
}

void MainWindow::attachContact(Contact* pContact)
{
    if (mpPageMain && pContact)
        mpPageMain->composer()->attachContact(pContact);
}

QString MainWindow::saveScreenshot(QImage* image, const QString& baseName, bool withTime)
{
    if (!image || image->isNull())
        return QString();
    QDir folder = mpApp->transferFolder(1);
    QString stem = baseName;
    if (withTime)
        stem += QDateTime::currentDateTime().toString(QStringLiteral("_yyyy-MM-dd_HH-mm_zzz"));
    // Never over an earlier picture, which may be a file sent before.
    for (int n = 1; n <= kMaxNameTries; ++n) {
        QString name = stem + (n == 1 ? QString() : QStringLiteral("-%1").arg(n)) + QStringLiteral(".png");
        QString path = QFileInfo(folder.absoluteFilePath(name)).absoluteFilePath();
        if (QFileInfo::exists(path))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            LogPrint::log("saveScreenshot: could not create %s", path.toStdString());
            return QString();
        }
        QImageWriter writer(&file, "PNG");
        if (!writer.write(*image) || !file.flush()) {
            LogPrint::log("saveScreenshot: could not write %s", path.toStdString());
            file.close();
            file.remove();
            return QString();
        }
        file.close();
        return path;
    }
    LogPrint::log("saveScreenshot: no free name for %s", stem.toStdString());
    return QString();
}

void MainWindow::showScreenshotDialog()
{
    TakeScreenshotDialog dialog;
    dialog.run(this);
}
