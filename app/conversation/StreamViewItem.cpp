#include "conversation/StreamViewItem.h"

#include "composer/Emoticons.h"
#include "crypto/ContactColor.h"
#include "media/AvatarCache.h"
#include "media/MediaUtil.h"
#include "messages/Message.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"

#include "ui_StreamFromItem.h"
#include "ui_StreamGroupItem.h"
#include "ui_StreamToItem.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <string_view>

StreamViewItem::StreamViewItem(QWidget* parent, Qt::WindowFlags f) : QWidget(parent, f)
{
}

StreamViewItem::~StreamViewItem() = default;

StreamViewItem::LoopGuard::LoopGuard(StreamViewItem* item) : mpItem(item)
{
    ++mpItem->mNestedLoops;
}

StreamViewItem::LoopGuard::~LoopGuard()
{
    // Posted from inside the item's own handler, the deletion waits until that
    // handler has returned to the event loop.
    if (--mpItem->mNestedLoops == 0 && mpItem->mDiscarded)
        mpItem->deleteLater();
}

void StreamViewItem::discard(bool now)
{
    // The records may go with the conversation: nothing may reach them later.
    mpMessage = nullptr;
    hide();
    if (mDiscarded)
        return;
    mDiscarded = true;
    if (mNestedLoops > 0)
        return;
    if (now)
        delete this;
    else
        deleteLater();
}

void StreamViewItem::update(Message* pMessage)
{
    mpMessage = pMessage;
    updateStatus();
}

void StreamViewItem::updateProgress(float, int)
{
}

void StreamViewItem::mouseEvent(QMouseEvent*)
{
}

QString StreamViewItem::text()
{
    if (!mpMessage)
        return QString();
    return QString::fromStdString(mpMessage->getText());
}

void StreamViewItem::setupContent(QWidget*)
{
}

QLabel* StreamViewItem::senderLabel() const
{
    return mpGroupUi ? mpGroupUi->sender : nullptr;
}

QLabel* StreamViewItem::avatarLabel() const
{
    return mpGroupUi ? mpGroupUi->avatar : nullptr;
}

namespace {

QString colourSheet(uint32_t rgb)
{
    return QStringLiteral("background-color: #") + QString::number(rgb, 16) + QStringLiteral(";");
}

} // namespace

void StreamViewItem::setupFrame()
{
    if (mFrameReady || !mpMessage)
        return;
    mFrameReady = true;
    Message* message = mpMessage;
    if (message->getRange() == MessageRange::GROUP && message->isInbound()) {
        mpGroupUi = std::make_unique<Ui::StreamGroupItem>();
        mpGroupUi->setupUi(this);
        QString sender = tr("<unknown>");
        std::string colourKey;
        if (Contact* contact = findContactByUserId(message->getUserId())) {
            colourKey = contact->getAddress();
            sender = QString::fromStdString(contact->getDisplayName());
            const QPixmap avatar = AvatarCache::fitted(contact->getContactData().getPicture(),
                                                       mpGroupUi->avatar->size() * 2, Qt::IgnoreAspectRatio);
            if (!avatar.isNull())
                mpGroupUi->avatar->setPixmap(avatar);
        } else if (Group* group = findGroup(message->getGroupId())) {
            if (auto member = group->findMemberByUserId(message->getUserId())) {
                colourKey = member->getAddress();
                sender = QString::fromStdString(member->getAddress());
            }
        }
        mpGroupUi->sender->setText(sender);
        mpContentFrame = mpGroupUi->frameContent;
        setupContent(mpGroupUi->frameContent);
        mpGroupUi->frameGroup->setStyleSheet(colourSheet(getContactColor(colourKey, true)));
        mpGroupUi->frameAvatar->setStyleSheet(colourSheet(getContactColor(colourKey, false)));
        mpStatus = mpGroupUi->status;
        mpTime = mpGroupUi->timeReceived;
    } else if (message->isInbound()) {
        mpFromUi = std::make_unique<Ui::StreamFromItem>();
        mpFromUi->setupUi(this);
        mpContentFrame = mpFromUi->frameFrom;
        setupContent(mpFromUi->frameFrom);
        if (Contact* contact = findContactByUserId(message->getUserId()))
            mpFromUi->frameFrom->setStyleSheet(colourSheet(getContactColor(contact->getAddress(), true)));
        mpStatus = mpFromUi->status;
        mpTime = mpFromUi->timeReceived;
    } else {
        mpToUi = std::make_unique<Ui::StreamToItem>();
        mpToUi->setupUi(this);
        mpContentFrame = mpToUi->frameTo;
        setupContent(mpToUi->frameTo);
        mpStatus = mpToUi->status;
        mpTime = mpToUi->timeSent;
    }
    showTime(mpTime);
    updateStatus();
}

void StreamViewItem::showTime(QLabel* pLabel)
{
    if (!pLabel || !mpMessage)
        return;
    const QDateTime time =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(mpMessage->getCreateTime())).toLocalTime();
    pLabel->setText(time.toString(QStringLiteral("hh:mm")));
}

void StreamViewItem::updateStatus()
{
    if (!mFrameReady || !mpMessage || !mpStatus)
        return;
    const int state = static_cast<int>(mpMessage->getState());
    // A state change sets the picture again only when the state differs.
    if (state == mShownState)
        return;
    mShownState = state;
    const char* picture = nullptr;
    switch (state) {
    case MessageState::QUEUED:
        picture = ":/images/message_status_queued.png";
        break;
    case MessageState::SEND:
        picture = ":/images/message_status_sent.png";
        break;
    case MessageState::DELIVERED:
        picture = ":/images/message_status_delivered.png";
        break;
    case MessageState::CANCELLED:
    case MessageState::REJECTED:
        picture = ":/images/message_status_error.png";
        break;
    case MessageState::RECEIVED:
        picture = ":/images/message_status_unread.png";
        break;
    case MessageState::READ:
        picture = nullptr;
        break;
    default:
        picture = ":/images/message_status_error.png";
        break;
    }
    if (picture)
        mpStatus->setPixmap(QPixmap(QString::fromLatin1(picture)));
    else
        mpStatus->clear();
}

void StreamViewItem::updateTransferIcon(int iState, QLabel* pStatusIcon, QLabel* pDownloadIcon)
{
    const char* picture = nullptr;
    bool download = false;
    switch (iState) {
    case TransferState::SEND_WAITING:
        picture = "transfer_icon_waiting.png";
        break;
    case TransferState::SEND_CONNECTING:
        picture = "transfer_icon_upload_connect.png";
        break;
    case TransferState::SEND_ACTIVE:
        picture = "transfer_icon_upload.png";
        break;
    case TransferState::SEND_SUCCESS:
        picture = "transfer_icon_success.png";
        break;
    case TransferState::SEND_PAUSED:
        picture = "transfer_icon_paused.png";
        break;
    case TransferState::SEND_ERROR:
        picture = "transfer_icon_error.png";
        break;
    case TransferState::RECV_WAITING:
        picture = "transfer_icon_waiting.png";
        download = true;
        break;
    case TransferState::RECV_CONNECTING:
        picture = "transfer_icon_download_connect.png";
        break;
    case TransferState::RECV_ACTIVE:
        picture = "transfer_icon_download.png";
        break;
    case TransferState::RECV_SUCCESS:
        picture = "transfer_icon_success.png";
        break;
    case TransferState::RECV_PAUSED:
        picture = "transfer_icon_paused.png";
        download = true;
        break;
    case TransferState::RECV_ERROR:
        picture = "transfer_icon_error.png";
        break;
    default:
        break;
    }
    if (picture && pStatusIcon)
        pStatusIcon->setPixmap(QPixmap(QStringLiteral(":/images/") + QLatin1String(picture)));
    if (pDownloadIcon)
        pDownloadIcon->setVisible(download);
}

void StreamViewItem::mousePressEvent(QMouseEvent* pEvent)
{
    LoopGuard guard(this);
    mouseEvent(pEvent);
}

void StreamViewItem::mouseReleaseEvent(QMouseEvent* pEvent)
{
    LoopGuard guard(this);
    mouseEvent(pEvent);
}

void StreamViewItem::contextMenuEvent(QContextMenuEvent* pEvent)
{
    LoopGuard guard(this);
    QMenu menu;
    QAction* edit = menu.addAction(tr("&Edit"));
    QAction* copy = menu.addAction(tr("&Copy"));
    QAction* forward = menu.addAction(tr("&Forward"));
    QAction* remove = menu.addAction(tr("&Delete"));
    QAction* chosen = menu.exec(pEvent->globalPos());
    // The view may have let go of the item while the menu was open.
    if (!chosen || mDiscarded)
        return;
    if (chosen == copy) {
        QApplication::clipboard()->setText(text());
        return;
    }
    if (!mpMessage)
        return;
    if (chosen == edit)
        Q_EMIT messageEdit(mpMessage);
    else if (chosen == forward)
        Q_EMIT messageForward(mpMessage);
    else if (chosen == remove)
        Q_EMIT messageDelete(mpMessage);
}

QString StreamViewItem::toDisplayHtml(const QString& text)
{
    QString result = text;
    while (result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    result = result.toHtmlEscaped();
    result.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return result;
}

QString StreamViewItem::linkUrls(const QString& html)
{
    static const QRegularExpression kLink(QStringLiteral("((?:https?|ftp)://[^<\\s]+)"));
    QString result = html;
    result.replace(kLink, QStringLiteral("<a href=\"\\1\">\\1</a>"));
    return result;
}

QString StreamViewItem::insertEmoticonImages(const QString& html)
{
    return emoticonMarkup(html);
}

QString StreamViewItem::messageHtml(const QString& text)
{
    return insertEmoticonImages(linkUrls(toDisplayHtml(text)));
}

void StreamViewItem::fitLabelWidth(QLabel* pLabel, const QString& text)
{
    if (!pLabel)
        return;
    const int limit = pLabel->minimumWidth();
    if (limit <= 0)
        return;
    const QFontMetrics metrics(pLabel->font());
    int widest = 0;
    int start = 0;
    int cut = text.indexOf(QLatin1Char('\n'), 1);
    while (cut >= 0) {
        widest = qMax(widest, metrics.horizontalAdvance(text.mid(start, cut - start)) + 32);
        if (widest >= limit)
            return;
        start = cut;
        cut = text.indexOf(QLatin1Char('\n'), start + 1);
    }
    widest = qMax(widest, metrics.horizontalAdvance(text.mid(start)) + 32);
    if (widest < limit)
        pLabel->setMinimumWidth(widest);
}
