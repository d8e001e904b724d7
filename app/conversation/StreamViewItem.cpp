#include "conversation/StreamViewItem.h"

#include "composer/Emoticons.h"
#include "crypto/ContactColor.h"
#include "media/AvatarCache.h"
#include "media/ImageLabel.h"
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
#include <QBoxLayout>
#include <QLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QPixmapCache>
#include <QRegularExpression>

#include <functional>
#include <map>
#include <string_view>

namespace {

QString colourSheet(uint32_t rgb)
{
    return QStringLiteral("background-color: #") + QString::number(rgb, 16) + QStringLiteral(";");
}

} // namespace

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
    if (mTimeStale && pMessage) {
        mTimeStale = false;
        showTime(mpTime);
    }
    updateStatus();
}

void StreamViewItem::forgetShown()
{
    mpMessage = nullptr;
    mShownState = -1;
    mTimeStale = true;
    QSizePolicy policy = sizePolicy();
    policy.setRetainSizeWhenHidden(false);
    setSizePolicy(policy);
}

void StreamViewItem::forgetSizes()
{
    for (QWidget* child : findChildren<QWidget*>())
        child->updateGeometry();
    for (QLayout* each : findChildren<QLayout*>())
        each->invalidate();
    if (layout())
        layout()->invalidate();
    updateGeometry();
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

// Every item shows one of a few state pictures: found by their own key they
// are neither read nor looked up by file again.
QPixmap statusPicture(const char* path)
{
    const QString key = QStringLiteral("orv-state:") + QLatin1String(path);
    QPixmap picture;
    if (!QPixmapCache::find(key, &picture)) {
        picture.load(QString::fromLatin1(path));
        QPixmapCache::insert(key, picture);
    }
    return picture;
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
        mpStatus->setPixmap(statusPicture(picture));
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
    // The rich-text layout grows faster than the number of pictures in it.
    return emoticonMarkup(html, kMaxPictures);
}

QString StreamViewItem::shownText(const QString& text)
{
    // Trailing line feeds are not shown anyway.
    int end = text.size();
    while (end > 0 && text.at(end - 1) == QLatin1Char('\n'))
        --end;
    int cut = end > kMaxShownChars ? kMaxShownChars : -1;
    int lines = 0;
    const int scan = cut < 0 ? end : cut;
    for (int i = 0; i < scan; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines == kMaxShownLines) {
            cut = i;
            break;
        }
    }
    if (cut < 0)
        return text;
    // Never between the two halves of a character outside the basic plane.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

QString StreamViewItem::messageHtml(const QString& text)
{
    return insertEmoticonImages(linkUrls(toDisplayHtml(shownText(text))));
}

namespace {

const char kNaturalWidth[] = "orvNaturalWidth";
const char kNaturalPicture[] = "orvNaturalPicture";
const char kPlainSource[] = "orvPlainSource";
const char kNaturalMaximum[] = "orvNaturalMaximum";
const char kFullText[] = "orvFullText";
const char kSourceHtml[] = "orvSourceHtml";
const char kBrokenAt[] = "orvBrokenAt";
const int kFitRounds = 8;
const QChar kBreak(0x200b);

// The font a label is drawn with: its style sheet's, once polished.
QFontMetrics drawnMetrics(QLabel* pLabel)
{
    pLabel->ensurePolished();
    return QFontMetrics(pLabel->font());
}

} // namespace

void StreamViewItem::fitLabelWidth(QLabel* pLabel, const QString& text)
{
    if (!pLabel)
        return;
    const int limit = pLabel->minimumWidth();
    if (limit <= 0)
        return;
    // Measured in the font the style sheet gives the label, not the
    // application's default it has before it is polished.
    const QFontMetrics metrics = drawnMetrics(pLabel);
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

QString StreamViewItem::breakLongRuns(const QString& html, const QFontMetrics& metrics, int width)
{
    // The units of one run: a character, a surrogate pair, an entity.
    struct Unit {
        int from;
        int length;
    };
    QString result;
    result.reserve(html.size());
    std::vector<Unit> run;
    QString plain;
    auto flush = [&](int end) {
        if (run.empty())
            return;
        const int start = run.front().from;
        if (metrics.horizontalAdvance(plain) <= width) {
            result.append(html.midRef(start, end - start));
        } else {
            for (size_t i = 0; i < run.size(); ++i) {
                result.append(html.midRef(run[i].from, run[i].length));
                // Not before a combining mark, which belongs to the character.
                const bool markNext = i + 1 < run.size() && html.at(run[i + 1].from).isMark();
                if (i + 1 < run.size() && !markNext)
                    result.append(kBreak);
            }
        }
        run.clear();
        plain.clear();
    };
    int i = 0;
    const int n = html.size();
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            flush(i);
            int end = html.indexOf(QLatin1Char('>'), i);
            end = end < 0 ? n : end + 1;
            result.append(html.midRef(i, end - i));
            i = end;
            continue;
        }
        if (c.isSpace()) {
            flush(i);
            result.append(c);
            ++i;
            continue;
        }
        int length = 1;
        QString shown(c);
        if (c == QLatin1Char('&')) {
            const int semi = html.indexOf(QLatin1Char(';'), i);
            if (semi > i && semi - i <= 8) {
                length = semi - i + 1;
                const QString entity = html.mid(i, length);
                shown = entity == QLatin1String("&lt;")     ? QStringLiteral("<")
                        : entity == QLatin1String("&gt;")   ? QStringLiteral(">")
                        : entity == QLatin1String("&quot;") ? QStringLiteral("\"")
                                                            : QStringLiteral("&");
            }
        } else if (c.isHighSurrogate() && i + 1 < n && html.at(i + 1).isLowSurrogate()) {
            length = 2;
            shown = html.mid(i, 2);
        }
        run.push_back(Unit{i, length});
        plain += shown;
        i += length;
    }
    flush(n);
    return result;
}

void StreamViewItem::showMessageText(QLabel* pLabel, const QString& text)
{
    if (!pLabel)
        return;
    const QString html = messageHtml(text);
    const int width = pLabel->maximumWidth();
    pLabel->setProperty(kSourceHtml, html);
    pLabel->setProperty(kBrokenAt, width);
    pLabel->setText(breakLongRuns(html, drawnMetrics(pLabel), width));
}

void StreamViewItem::refreshSizes()
{
    // Every size cached on the way up is stale once a label's width changed;
    // the forms' layouts pass their minimum to their widgets only when they
    // are laid out, innermost first.
    for (QWidget* child : findChildren<QWidget*>())
        child->updateGeometry();
    const QList<QLayout*> layouts = findChildren<QLayout*>();
    for (QLayout* each : layouts)
        each->invalidate();
    layout()->invalidate();
    for (auto it = layouts.rbegin(); it != layouts.rend(); ++it) {
        QWidget* owner = (*it)->parentWidget();
        if (owner && owner->layout() == *it)
            (*it)->activate();
    }
    layout()->activate();
}

void StreamViewItem::showWrappedName(QLabel* pLabel, const QString& text)
{
    if (!pLabel || pLabel->property(kPlainSource) == text)
        return;
    if (pLabel->property(kNaturalWidth).isValid()) {
        pLabel->setMinimumWidth(pLabel->property(kNaturalWidth).toInt());
        pLabel->setMaximumWidth(QWIDGETSIZE_MAX);
        pLabel->setProperty(kNaturalWidth, QVariant());
    }
    pLabel->setText(text);
    pLabel->setProperty(kPlainSource, text);
}

void StreamViewItem::fitToWidth(int width)
{
    if (!layout() || width <= 0)
        return;
    fitLabels(width);
    fitWrappedNames(width);
}

void StreamViewItem::fitWrappedNames(int width)
{
    for (QLabel* name : findChildren<QLabel*>()) {
        const QVariant source = name->property(kPlainSource);
        QWidget* frame = name->parentWidget();
        if (!source.isValid() || !frame || !frame->layout())
            continue;
        if (!name->property(kNaturalWidth).isValid())
            name->setProperty(kNaturalWidth, name->minimumWidth());
        const int natural = name->property(kNaturalWidth).toInt();
        if (name->minimumWidth() != natural || name->maximumWidth() != QWIDGETSIZE_MAX) {
            name->setMinimumWidth(natural);
            name->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        refreshSizes();
        // A frame with a minimum of its own hides the label's: the frame gets
        // that and what the item has to spare within the width. Else the
        // label gives up what the item needs beyond it.
        const QMargins margins = frame->layout()->contentsMargins();
        int shown = 0;
        if (frame->minimumWidth() > 0) {
            shown = qMin(natural, frame->minimumWidth() + qMax(0, width - minimumWidth()) - margins.left() -
                                      margins.right());
        } else {
            // The label stays as narrow as it may be; only where its text
            // breaks follows what the rows around it leave.
            shown = name->minimumWidth() + width - minimumWidth();
            // Within each bounded row around it; a column's minimum holds
            // rows the label is not in.
            for (QWidget* up = frame; up && up != this; up = up->parentWidget())
                if (up->maximumWidth() < QWIDGETSIZE_MAX && !qobject_cast<QVBoxLayout*>(up->layout()))
                    shown = qMin(shown, up->maximumWidth() - (up->minimumSizeHint().width() - name->minimumWidth()));
        }
        shown = qMax(kNarrowestLabel, shown);
        if (frame->minimumWidth() > 0 && shown < natural) {
            name->setMinimumWidth(shown);
            name->setMaximumWidth(shown);
        }
        // Broken as rich text, so that characters that look like markup stay
        // whole, and shown again as the plain text it was.
        QString broken = breakLongRuns(source.toString().toHtmlEscaped(), drawnMetrics(name), shown);
        broken.replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""))
            .replace(QLatin1String("&amp;"), QLatin1String("&"));
        if (broken != name->text())
            name->setText(broken);
        refreshSizes();
    }
}

void StreamViewItem::fitLabels(int width)
{
    auto* text = findChild<QLabel*>(QStringLiteral("text"));
    if (text && text->minimumWidth() <= 0)
        text = nullptr;
    QLabel* sender = senderLabel();
    // A picture's preview gives up what the item needs beyond the width,
    // scaled with its proportions kept, down to a floor.
    auto* preview = findChild<ImageLabel*>(QStringLiteral("imagePreview"));
    if (preview && !preview->pixmap(Qt::ReturnByValue).isNull()) {
        if (!preview->property(kNaturalPicture).isValid())
            preview->setProperty(kNaturalPicture, preview->pixmap(Qt::ReturnByValue));
        const QPixmap natural = preview->property(kNaturalPicture).value<QPixmap>();
        auto showAt = [&](int shownWidth) {
            if (preview->minimumWidth() == shownWidth && preview->maximumWidth() == shownWidth)
                return;
            const int shownHeight = qMax(1, natural.height() * shownWidth / qMax(1, natural.width()));
            preview->setPixmap(shownWidth == natural.width()
                                   ? natural
                                   : natural.scaled(shownWidth, shownHeight, Qt::IgnoreAspectRatio,
                                                    Qt::SmoothTransformation));
            preview->setFixedSize(shownWidth, shownHeight);
        };
        showAt(natural.width());
        refreshSizes();
        // A second round where the bubble's own maximum hid part of it.
        for (int round = 0; round < 3 && minimumWidth() > width; ++round) {
            const int shown = preview->minimumWidth() - (minimumWidth() - width);
            if (shown < 2 * kNarrowestLabel)
                break;
            showAt(shown);
            refreshSizes();
        }
    }
    if (!text && !sender) {
        // A separator: its rules shrink, its date stays whole.
        if (!mpMessage && minimumWidth() > 0) {
            if (!property(kNaturalWidth).isValid())
                setProperty(kNaturalWidth, minimumWidth());
            setMinimumWidth(qMin(property(kNaturalWidth).toInt(), width));
        }
        return;
    }
    // An item never narrowed that fits as it is needs nothing: its sizes are
    // worked out here once and kept for the view's layout.
    const bool narrowed =
        (text && text->property(kNaturalWidth).isValid()) || (sender && sender->property(kFullText).isValid());
    if (!narrowed && minimumSizeHint().width() <= width &&
        (!mpGroupUi || !mpGroupUi->frameGroup->layout() ||
         mpGroupUi->frameGroup->layout()->totalSizeHint().width() <= mpGroupUi->frameGroup->maximumWidth()))
        return;
    if (text) {
        if (!text->property(kNaturalWidth).isValid()) {
            text->setProperty(kNaturalWidth, text->minimumWidth());
            text->setProperty(kNaturalMaximum, text->maximumWidth());
        }
        if (text->minimumWidth() != text->property(kNaturalWidth).toInt() ||
            text->maximumWidth() != text->property(kNaturalMaximum).toInt()) {
            text->setMinimumWidth(text->property(kNaturalWidth).toInt());
            text->setMaximumWidth(text->property(kNaturalMaximum).toInt());
            text->setIndent(text->indent());
        }
    }
    if (sender) {
        if (!sender->property(kFullText).isValid())
            sender->setProperty(kFullText, sender->text());
        sender->setText(sender->property(kFullText).toString());
    }
    // The widest of the two gives up what the item needs beyond the width;
    // the other only where it is wider than what that leaves.
    // A few rounds: the bubbles' maximum widths hide part of what a label
    // gives up until it is narrower than them.
    int excess = 0;
    for (int round = 0; round < kFitRounds; ++round) {
        refreshSizes();
        excess = minimumWidth() - width;
        // The group bubble's own maximum would cut a long name.
        if (mpGroupUi && mpGroupUi->frameGroup->layout())
            excess = qMax(excess, mpGroupUi->frameGroup->layout()->totalSizeHint().width() -
                                      mpGroupUi->frameGroup->maximumWidth());
        if (excess <= 0)
            break;
        const int textWidth =
            text ? qMax(text->minimumWidth(), qMin(text->maximumWidth(), text->sizeHint().width())) : 0;
        const int senderWidth = sender ? sender->sizeHint().width() : 0;
        const int target = qMax(kNarrowestLabel, qMax(textWidth, senderWidth) - excess);
        if (text && textWidth > target) {
            text->setMinimumWidth(qMin(text->minimumWidth(), target));
            text->setMaximumWidth(target);
            // A label keeps the size it worked out for its old width until
            // its text is laid out anew.
            text->setIndent(text->indent());
        }
        if (sender && senderWidth > target) {
            // What the label needs around its text (the style sheet's padding).
            const QFontMetrics metrics = drawnMetrics(sender);
            const int around = senderWidth - metrics.horizontalAdvance(sender->text());
            const QString full = sender->property(kFullText).toString();
            sender->setText(metrics.elidedText(full, Qt::ElideRight, qMax(target - around, 1)));
        }
        if (round == kFitRounds - 1)
            refreshSizes();
    }
    const int labelWidth = text ? text->maximumWidth() : 0;
    // Runs without a break point wider than the label's width now: the text
    // is broken anew for it.
    if (text && text->property(kSourceHtml).isValid()) {
        const int shownWidth = labelWidth;
        if (shownWidth != text->property(kBrokenAt).toInt()) {
            const QString html = text->property(kSourceHtml).toString();
            const QString broken = breakLongRuns(html, drawnMetrics(text), shownWidth);
            if (broken != text->text())
                text->setText(broken);
            text->setProperty(kBrokenAt, shownWidth);
        }
    }
    updateGeometry();
}

bool StreamViewItem::canShowInstead(Message* pMessage) const
{
    if (!pMessage || !mFrameReady || mDiscarded || mNestedLoops > 0 || mpGroupUi)
        return false;
    if (pMessage->getRange() == MessageRange::GROUP && pMessage->isInbound())
        return false;
    // A label fitted to a narrower width keeps sizes of its own.
    for (const QLabel* label : findChildren<QLabel*>())
        if (label->property(kNaturalWidth).isValid() || label->property(kFullText).isValid())
            return false;
    if (!pMessage->isInbound())
        return mpToUi != nullptr;
    if (!mpFromUi)
        return false;
    QString sheet;
    if (Contact* contact = findContactByUserId(pMessage->getUserId()))
        sheet = colourSheet(getContactColor(contact->getAddress(), true));
    return sheet == mpFromUi->frameFrom->styleSheet();
}
