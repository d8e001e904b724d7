#include "conversation/StreamViewFrame.h"

#include "composer/Emoticons.h"
#include "conversation/StreamViewItem.h"
#include "conversation/StreamViewItemContactForward.h"
#include "conversation/StreamViewItemError.h"
#include "conversation/StreamViewItemFile.h"
#include "conversation/StreamViewItemImage.h"
#include "conversation/StreamViewItemInfo.h"
#include "conversation/StreamViewItemMessage.h"
#include "conversation/StreamViewItemSeparator.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "stores/Contact.h"
#include "stores/Device.h"
#include "stores/Group.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPainter>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOption>
#include <QVBoxLayout>

#include <algorithm>

StreamViewContent::StreamViewContent(QWidget* parent) : QWidget(parent)
{
    // Every pixel is painted here, none by the view beneath; and a column
    // grown at the bottom keeps what is drawn above.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_StaticContents);
}

void StreamViewContent::paintEvent(QPaintEvent*)
{
    // What the toolkit draws beneath a plain widget with a style sheet.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

StreamViewFrame::StreamViewFrame(QWidget* parent) : QScrollArea(parent)
{
    // Start-up fills the table; should it not have, items must still find it.
    fillEmoticonTable();
    mStretch = new QSpacerItem(0, 1, QSizePolicy::Minimum, QSizePolicy::Expanding);
    // The main page's form replaces this content with its own; standing alone
    // the frame looks the same.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new StreamViewContent();
    content->setObjectName(QStringLiteral("streamArea"));
    auto* layout = new QVBoxLayout(content);
    layout->setSpacing(2);
    layout->setContentsMargins(5, 5, 5, 5);
    setWidget(content);
    setStyleSheet(QStringLiteral("#streamArea{ background-color: #ffffff; }"));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, &StreamViewFrame::scrollRangeChanged);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &StreamViewFrame::scrollPositionChanged);
}

StreamViewFrame::~StreamViewFrame()
{
    markShown(false);
    // The spacer is ours, not the layout's.
    if (QVBoxLayout* layout = contentLayout())
        layout->removeItem(mStretch);
    delete mStretch;
}

QVBoxLayout* StreamViewFrame::contentLayout() const
{
    return widget() ? qobject_cast<QVBoxLayout*>(widget()->layout()) : nullptr;
}

StreamViewItem* StreamViewFrame::itemOf(Message* pMessage) const
{
    auto it = mItems.find(pMessage);
    return it == mItems.end() ? nullptr : it->second;
}

void StreamViewFrame::clear()
{
    mItems.clear();
    mWaiting.clear();
    dropSpares();
    QVBoxLayout* layout = contentLayout();
    if (!layout)
        return;
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item == mStretch)
            continue;
        QWidget* widget = item->widget();
        delete item;
        // The clear may come from inside an item's own menu, drag or modal box.
        if (auto* streamItem = qobject_cast<StreamViewItem*>(widget)) {
            streamItem->disconnect(this);
            streamItem->discard(true);
        } else {
            delete widget;
        }
    }
    layout->addItem(mStretch);
    // The spacer, not an item that may grow, takes the height the messages leave.
    layout->setStretch(layout->count() - 1, 1);
}

void StreamViewFrame::openConversation(MessageStoreDB* pStore, Group* pGroup, Contact* pContact, Device* pDevice,
                                       bool bForce)
{
    if (!bForce && pGroup == mpGroup && pContact == mpContact && pDevice == mpDevice)
        return;
    clear();
    markShown(false);
    mpStore = pStore;
    mLastScrollMax = 0;
    mpGroup = pGroup;
    mpContact = pContact;
    mpDevice = pDevice;
    markShown(true);
    mHaveOldest = false;
    mComplete = false;
    mLastDate = QDate::currentDate();

    std::vector<Message*> page;
    const bool more = readOlderPage(page);
    mReading = true;
    insertPage(page, !more);
    mReading = false;
    fillView();
    if (isVisible() && verticalScrollBar()->value() < kLoadDistance)
        readNextPage();
}

void StreamViewFrame::openConversation(MessageStore* pStore, Group* pGroup, Contact* pContact, Device* pDevice,
                                       bool bForce)
{
    openConversation(dynamic_cast<MessageStoreDB*>(pStore), pGroup, pContact, pDevice, bForce);
}

void StreamViewFrame::markShown(bool shown)
{
    if (!shown) {
        if (mpShownStore)
            mpShownStore->setConversationShown(mShownRange, mShownPeer, false);
        mpShownStore = nullptr;
        return;
    }
    if (!mpStore)
        return;
    if (mpGroup) {
        mShownRange = MessageRange::GROUP;
        mShownPeer = mpGroup->getGroupId();
    } else if (mpContact) {
        mShownRange = MessageRange::CONTACT;
        mShownPeer = mpContact->getUserId();
    } else if (mpDevice) {
        mShownRange = MessageRange::OWN_DEVICE;
        mShownPeer = mpDevice->getClientId();
    } else {
        return;
    }
    mpShownStore = mpStore;
    mpShownStore->setConversationShown(mShownRange, mShownPeer, true);
}

bool StreamViewFrame::loadFromStore(std::vector<Message*>& list)
{
    list.clear();
    if (!mpStore)
        return false;
    if (!mHaveOldest) {
        if (mpGroup)
            return mpStore->loadMessagesForGroup(mpGroup, list, 0, kPageSize);
        if (mpContact)
            return mpStore->loadMessagesForUser(mpContact, list, 0, kPageSize);
        if (mpDevice)
            return mpStore->loadMessagesForClient(mpDevice, list, 0, kPageSize);
        return false;
    }
    // By key rather than offset: messages added or deleted since shift nothing,
    // and a page deep in a long conversation costs what the newest one does.
    const MessageStoreDB::PageKey after{mOldestTime, mOldestRow};
    if (mpGroup)
        return mpStore->loadMessagesForGroup(mpGroup->getGroupId(), list, after, kPageSize);
    if (mpContact)
        return mpStore->loadMessagesForUser(mpContact->getUserId(), list, after, kPageSize);
    if (mpDevice)
        return mpStore->loadMessagesForClient(mpDevice->getClientId(), list, after, kPageSize);
    return false;
}

bool StreamViewFrame::readOlderPage(std::vector<Message*>& page)
{
    page.clear();
    if (mComplete || !mpStore || (!mpGroup && !mpContact && !mpDevice))
        return false;
    loadFromStore(page);
    if (!page.empty()) {
        const MessageStoreDB::PageKey oldest = MessageStoreDB::pageKeyOf(page.back());
        mOldestTime = oldest.createTime;
        mOldestRow = oldest.rowId;
        mHaveOldest = true;
    }
    // A short page reached the start of the conversation.
    const bool more = static_cast<int>(page.size()) == kPageSize;
    if (!more)
        mComplete = true;
    return more;
}

void StreamViewFrame::insertPage(const std::vector<Message*>& page, bool complete)
{
    QVBoxLayout* layout = contentLayout();
    if (!layout)
        return;
    // Built first, top to bottom in reverse, then put in place in one go.
    std::vector<QWidget*> widgets;
    widgets.reserve(page.size() * 2 + 1);
    for (Message* message : page) {
        if (mItems.count(message))
            continue;
        const QDate day =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(message->getCreateTime())).toLocalTime().date();
        if (day != mLastDate) {
            widgets.push_back(makeSeparator(mLastDate, layout->parentWidget()));
            mLastDate = day;
        }
        widgets.push_back(makeItem(message, layout->parentWidget()));
    }
    if (complete) {
        mComplete = true;
        widgets.push_back(makeSeparator(mLastDate, layout->parentWidget()));
    }
    insertAtTop(widgets);
}

void StreamViewFrame::insertAtTop(const std::vector<QWidget*>& widgets)
{
    if (widgets.empty())
        return;
    QVBoxLayout* layout = contentLayout();
    // Showing a widget lays out every visible ancestor at once; with the
    // content's layout switched off, the whole column is laid out once per
    // page instead of once per item.
    const bool enabled = layout->isEnabled();
    layout->setEnabled(false);
    for (QWidget* widget : widgets) {
        layout->insertWidget(0, widget);
        // Shown now rather than at the next turn of the event loop, so the layout
        // counts it when the view decides whether it is filled.
        widget->show();
    }
    layout->setEnabled(enabled);
    layout->invalidate();
    // Size the content to its new height first, so the column is laid out once
    // at its final size rather than squeezed into the old height and then again.
    QEvent request(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(this, &request);
}

void StreamViewFrame::readNextPage()
{
    if (mComplete || mReading)
        return;
    mReading = true;
    while (!mComplete) {
        std::vector<Message*> page;
        const bool more = readOlderPage(page);
        insertPage(page, !more);
        // The scroll bar has followed the page already; while that leaves the
        // view still near the top, the next page is due at once.
        if (!isVisible() || verticalScrollBar()->value() >= kLoadDistance)
            break;
    }
    mReading = false;
}

bool StreamViewFrame::contentFillsView()
{
    QWidget* content = widget();
    if (!content || !content->layout())
        return true;
    // Lay the new items out now and let the scroll bar learn the new range.
    content->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return verticalScrollBar()->maximum() > 0;
}

void StreamViewFrame::fillView()
{
    // A hidden view has no height to fill yet; it fills when it is shown.
    if (!isVisible())
        return;
    while (!mComplete && !contentFillsView())
        readNextPage();
}

bool StreamViewFrame::event(QEvent* pEvent)
{
    if (pEvent->type() == QEvent::LayoutRequest && mResizePosted) {
        mResizePosted = false;
        // A new turn of the event loop, unless a drop inside an append lays
        // the column out at once.
        if (!mAppending)
            startTurn();
        const bool handled = QScrollArea::event(pEvent);
        showArrived();
        return handled;
    }
    return QScrollArea::event(pEvent);
}

void StreamViewFrame::showArrived()
{
    std::vector<QPointer<StreamViewItem>> arrived;
    arrived.swap(mArriving);
    for (const QPointer<StreamViewItem>& item : arrived)
        if (item && item->message())
            item->show();
}

void StreamViewFrame::showEvent(QShowEvent* pEvent)
{
    QScrollArea::showEvent(pEvent);
    fitItemsToWidth();
    fillView();
}

void StreamViewFrame::resizeEvent(QResizeEvent* pEvent)
{
    QScrollArea::resizeEvent(pEvent);
    fitItemsToWidth();
}

int StreamViewFrame::itemWidth() const
{
    const QVBoxLayout* layout = contentLayout();
    const QMargins margins = layout ? layout->contentsMargins() : QMargins();
    return viewport()->width() - margins.left() - margins.right();
}

void StreamViewFrame::fitItemsToWidth()
{
    // The content never grows wider than the view: every item and separator
    // keeps within the width the view gives it.
    const int width = itemWidth();
    if (!isVisible() || width <= 0 || width == mFittedWidth)
        return;
    mFittedWidth = width;
    QVBoxLayout* layout = contentLayout();
    if (!layout)
        return;
    for (int i = 0; i < layout->count(); ++i)
        if (auto* item = qobject_cast<StreamViewItem*>(layout->itemAt(i)->widget()))
            item->fitToWidth(width);
}

void StreamViewFrame::scrollPositionChanged(int value)
{
    if (value >= kLoadDistance || mComplete)
        return;
    readNextPage();
}

void StreamViewFrame::scrollRangeChanged(int, int max)
{
    const int growth = max - mLastScrollMax;
    // Set first: raising the value may read a page, whose range change comes
    // back here.
    mLastScrollMax = max;
    // Items dropped above the view shrink the content from the top: the view
    // moves up with it, so the same messages stay in sight. (The range changes
    // before the value is bounded to it, so the value is still the old one.)
    if (mDropping) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() + growth);
        return;
    }
    if (growth > 0)
        verticalScrollBar()->setValue(verticalScrollBar()->value() + growth);
}

StreamViewItem* StreamViewFrame::makeSeparator(const QDate& date, QWidget* parent)
{
    auto* separator = new StreamViewItemSeparator(date, parent);
    if (mFittedWidth > 0)
        separator->fitToWidth(mFittedWidth);
    return separator;
}

StreamViewItem* StreamViewFrame::createItem(Message* pMessage)
{
    return makeItem(pMessage, nullptr);
}

StreamViewItem* StreamViewFrame::makeItem(Message* pMessage, QWidget* parent)
{
    StreamViewItem* item = nullptr;
    bool spare = false;
    switch (pMessage->getType()) {
    case MessageType::TEXT:
        item = takeSpare(pMessage, parent);
        spare = item != nullptr;
        if (!item)
            item = new StreamViewItemMessage(parent);
        break;
    case MessageType::FILE:
        item = new StreamViewItemFile(parent);
        break;
    case MessageType::IMAGE:
        item = new StreamViewItemImage(parent);
        break;
    case MessageType::CONTACT_DATA:
        item = new StreamViewItemInfo(pMessage->isInbound() ? tr("Contact data received") : tr("Contact data sent"),
                                      QStringLiteral(":/images/icon_contact.png"), parent);
        break;
    case MessageType::CONTACT_FORWARD:
        item = new StreamViewItemContactForward(parent);
        break;
    case MessageType::USER_UPDATE_CONTACT:
        item = new StreamViewItemInfo(tr("Synchronize Contact"), QStringLiteral(":/images/icon_contact.png"), parent);
        break;
    case MessageType::USER_UPDATE_PROFILE:
        item = new StreamViewItemInfo(tr("Synchronize Profile"), QStringLiteral(":/images/icon_contact.png"), parent);
        break;
    case MessageType::USER_UPDATE_GROUP:
        item = new StreamViewItemInfo(tr("Synchronize Group"), QStringLiteral(":/images/icon_groups.png"), parent);
        break;
    case MessageType::GROUP_DESCRIPTION:
        item =
            new StreamViewItemInfo(tr("Update Group Description"), QStringLiteral(":/images/icon_groups.png"), parent);
        break;
    default:
        item = new StreamViewItemError(parent);
        break;
    }
    item->update(pMessage);
    if (spare)
        item->forgetSizes();
    if (mFittedWidth > 0)
        item->fitToWidth(mFittedWidth);
    item->updateGeometry();
    // The item's signals pass straight on as the frame's own.
    connect(item, &StreamViewItem::itemClicked, this, &StreamViewFrame::itemClicked);
    connect(item, &StreamViewItem::itemDoubleClicked, this, &StreamViewFrame::itemDoubleClicked);
    connect(item, &StreamViewItem::itemShow, this, &StreamViewFrame::itemShow);
    connect(item, &StreamViewItem::itemStartDownload, this, &StreamViewFrame::itemStartDownload);
    connect(item, &StreamViewItem::itemPauseDownload, this, &StreamViewFrame::itemPauseDownload);
    connect(item, &StreamViewItem::messageDelete, this, &StreamViewFrame::messageDelete);
    connect(item, &StreamViewItem::messageEdit, this, &StreamViewFrame::messageEdit);
    connect(item, &StreamViewItem::messageForward, this, &StreamViewFrame::messageForward);
    connect(item, &StreamViewItem::messageAction, this, &StreamViewFrame::messageAction);
    mItems[pMessage] = item;
    return item;
}

StreamViewItem* StreamViewFrame::takeSpare(Message* pMessage, QWidget* parent)
{
    if (!parent || parent != widget())
        return nullptr;
    for (auto it = mSpare.begin(); it != mSpare.end(); ++it) {
        StreamViewItem* spare = *it;
        if (!spare || !spare->canShowInstead(pMessage))
            continue;
        mSpare.erase(it);
        // Where a new item starts, until the column's layout places it.
        spare->move(0, 0);
        return spare;
    }
    return nullptr;
}

void StreamViewFrame::dropSpares()
{
    for (const QPointer<StreamViewItem>& spare : mSpare)
        if (spare)
            spare->discard(true);
    mSpare.clear();
}

void StreamViewFrame::addMessage(Message* pMessage)
{
    if (!pMessage)
        return;
    if (mItems.count(pMessage)) {
        updateItem(pMessage);
        return;
    }
    if (!contentLayout() || std::find(mWaiting.begin(), mWaiting.end(), pMessage) != mWaiting.end())
        return;
    // Messages that piled up while the program was busy come in one turn of
    // the event loop: each costs its item, so beyond a turn's share they
    // wait, in their order, for the next turns, and input is served between.
    if (!mWaiting.empty() || turnSpent()) {
        mWaiting.push_back(pMessage);
        postWaiting();
        return;
    }
    appendItem(pMessage);
}

bool StreamViewFrame::turnSpent() const
{
    return mTurnItems >= kItemsPerTurn && mTurnTime.isValid() && mTurnTime.elapsed() >= kTurnBudgetMs;
}

void StreamViewFrame::addWaiting()
{
    mWaitingPosted = false;
    startTurn();
    while (!mWaiting.empty() && !turnSpent()) {
        Message* message = mWaiting.front();
        mWaiting.pop_front();
        if (!mItems.count(message))
            appendItem(message);
    }
    if (!mWaiting.empty())
        postWaiting();
}

// One turn asked for the waiting messages at a time.
void StreamViewFrame::postWaiting()
{
    if (mWaitingPosted)
        return;
    mWaitingPosted = true;
    QMetaObject::invokeMethod(this, &StreamViewFrame::addWaiting, Qt::QueuedConnection);
}

void StreamViewFrame::startTurn()
{
    mTurnItems = 0;
    mTurnTime.invalidate();
}

void StreamViewFrame::appendItem(Message* pMessage)
{
    QVBoxLayout* layout = contentLayout();
    if (!mTurnTime.isValid())
        mTurnTime.start();
    ++mTurnItems;
    mAppending = true;
    StreamViewItem* item = makeItem(pMessage, layout->parentWidget());
    // Above the spacer, directly below the newest message shown: after it, a
    // conversation that does not fill the view would show a gap between the
    // messages read at the opening and those added since.
    const int stretchAt = layout->indexOf(mStretch);
    // Showing the item with the layout on would lay out the whole column at
    // once, for every message; switched off, the column is laid out at the next
    // turn of the event loop, once for all messages that came meanwhile.
    // There the content is sized to its new height before its layout runs
    // (asked for first, so handled first): laid out in its old height the
    // column would squeeze and move every item, and so repaint them all. The
    // item keeps its place in the column while hidden and is shown once the
    // view has scrolled: then the toolkit moves what is in sight by copying
    // its pixels and paints only the new item.
    if (!mResizePosted) {
        mResizePosted = true;
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
    QSizePolicy policy = item->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    item->setSizePolicy(policy);
    item->ensurePolished();
    const bool enabled = layout->isEnabled();
    layout->setEnabled(false);
    layout->insertWidget(stretchAt >= 0 ? stretchAt : layout->count(), item);
    layout->setEnabled(enabled);
    layout->invalidate();
    mArriving.emplace_back(item);
    dropFarAbove();
    mAppending = false;
}

void StreamViewFrame::dropFarAbove()
{
    QVBoxLayout* layout = contentLayout();
    if (!layout || mReading || !isVisible())
        return;
    const int viewTop = verticalScrollBar()->value();
    const int keep = kKeptPagesAbove * qMax(viewport()->height(), kLoadDistance);
    if (viewTop <= keep)
        return;
    // The newest message that lies wholly more than `keep` above the view:
    // it and everything above it go. Items placed by no layout yet (a height
    // of 0 at the top) are never among them.
    int cut = -1;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* shown = layout->itemAt(i)->widget();
        if (!shown)
            break;
        if (shown->isHidden())
            continue;
        if (shown->geometry().bottom() >= viewTop - keep)
            break;
        cut = i;
    }
    // The first message kept becomes the oldest shown; separators above it go
    // with what is dropped and come back when the page is read again.
    int first = cut + 1;
    while (first < layout->count()) {
        auto* item = qobject_cast<StreamViewItem*>(layout->itemAt(first)->widget());
        if (!item)
            return;
        if (item->message() && !item->isHidden())
            break;
        ++first;
    }
    if (cut < 0 || first >= layout->count())
        return;
    auto* oldest = static_cast<StreamViewItem*>(layout->itemAt(first)->widget());
    // Dropping a few at a time would lay out the column for each: wait for a
    // page's worth.
    if (first < kPageSize)
        return;
    const bool enabled = layout->isEnabled();
    layout->setEnabled(false);
    for (int i = 0; i < first; ++i) {
        QLayoutItem* entry = layout->takeAt(0);
        QWidget* gone = entry->widget();
        delete entry;
        gone->disconnect(this);
        if (auto* item = qobject_cast<StreamViewItem*>(gone)) {
            if (item->message()) {
                auto it = mItems.find(item->message());
                if (it != mItems.end() && it->second == item)
                    mItems.erase(it);
            }
            if (mSpare.size() < kSpareItems && qobject_cast<StreamViewItemMessage*>(item) &&
                item->canShowInstead(item->message())) {
                item->hide();
                item->forgetShown();
                mSpare.emplace_back(item);
                continue;
            }
            // Its menu or drag may still be open: it goes when that has ended.
            item->discard(false);
        } else {
            gone->hide();
            gone->deleteLater();
        }
    }
    layout->setEnabled(enabled);
    layout->invalidate();
    // Paging goes on from the oldest message still shown.
    const MessageStoreDB::PageKey kept = MessageStoreDB::pageKeyOf(oldest->message());
    mOldestTime = kept.createTime;
    mOldestRow = kept.rowId;
    mHaveOldest = true;
    mComplete = false;
    mLastDate =
        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(oldest->message()->getCreateTime())).toLocalTime().date();
    // Laid out now, once for the whole drop, so that the view can move up by
    // what went before anything is painted.
    mDropping = true;
    widget()->layout()->activate();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    mDropping = false;
}

void StreamViewFrame::updateItem(Message* pMessage)
{
    auto it = mItems.find(pMessage);
    if (it != mItems.end())
        it->second->update(pMessage);
}

void StreamViewFrame::updateProgress(TransferItem* pItem, float fProgress, int iBytesPerSecond)
{
    if (!pItem)
        return;
    Message* message = pItem->getMessage();
    auto it = message ? mItems.find(message) : mItems.end();
    if (it != mItems.end())
        it->second->updateProgress(fProgress, iBytesPerSecond);
}

void StreamViewFrame::removeMessage(Message* pMessage)
{
    mWaiting.erase(std::remove(mWaiting.begin(), mWaiting.end(), pMessage), mWaiting.end());
    auto it = mItems.find(pMessage);
    if (it == mItems.end())
        return;
    StreamViewItem* item = it->second;
    mItems.erase(it);
    // The item may be the sender of the signal that led here (its menu): it goes
    // once that has returned, out of sight and out of the map now.
    item->disconnect(this);
    if (QVBoxLayout* layout = contentLayout())
        layout->removeWidget(item);
    item->discard(false);
}
