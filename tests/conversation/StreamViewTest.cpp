#include "app/OrvApp.h"
#include "composer/Emoticons.h"
#include "conversation/StreamTab.h"
#include "conversation/StreamViewFrame.h"
#include "conversation/StreamViewItem.h"
#include "conversation/StreamViewItemContactForward.h"
#include "conversation/StreamViewItemError.h"
#include "conversation/StreamViewItemFile.h"
#include "conversation/StreamViewItemImage.h"
#include "conversation/StreamViewItemInfo.h"
#include "conversation/StreamViewItemMessage.h"
#include "conversation/StreamViewItemSeparator.h"
#include "conversation/StreamViewItemTransfer.h"
#include "crypto/ContactColor.h"
#include "media/ElidedLabel.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTables.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStoreDB.h"
#include "stores/ClientDatabase.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"

#include "TempDir.h"

#include "ui_StreamItemContactForward.h"
#include "ui_StreamItemFile.h"
#include "ui_StreamItemImage.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextOption>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char arg0[] = "test_stream_view";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        QFile sheet(QStringLiteral(":/styles/stream_view.qss"));
        if (sheet.open(QIODevice::ReadOnly))
            a->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        return a;
    }();
    return *app;
}

uint64_t atLocal(QDate day, int hour, int minute)
{
    return static_cast<uint64_t>(QDateTime(day, QTime(hour, minute)).toMSecsSinceEpoch());
}

std::vector<uint8_t> jpeg(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

class StreamViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        qRegisterMetaType<Message*>();
        qRegisterMetaType<TransferItem*>();
        fillEmoticonTable();
        MessageTables::plugInto(database, &messages, &items);
        ASSERT_TRUE(database.open(dir.file("Orv.db")));
        setContactStore(&contacts);
        setGroupStore(&groups);
        peer = makeContact("alice*1001", 5, 50);
    }
    void TearDown() override
    {
        frame.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        database.close();
        setContactStore(nullptr);
        setGroupStore(nullptr);
    }

    Contact* makeContact(const std::string& address, uint64_t userId, int32_t trust)
    {
        auto* c = new Contact();
        c->setAddress(address);
        c->setUserId(userId);
        c->setTrustLevel(trust);
        contacts.add(c);
        return c;
    }

    // Group 77, stored, with the one member.
    Group* makeGroupWith(const std::string& memberAddress, uint64_t memberUserId)
    {
        auto* g = new Group();
        g->setGroupId(77);
        groups.add(g);
        auto member = std::make_shared<Group::Member>();
        member->setAddress(memberAddress);
        member->setUserId(memberUserId);
        g->setMembers({member});
        return g;
    }

    Message* add(uint32_t type, uint32_t state, uint64_t createTime, const std::string& text = "hello",
                 uint32_t range = MessageRange::CONTACT, uint64_t userId = 5)
    {
        auto* m = new Message();
        m->setItemId(++nextItem);
        m->setRange(range);
        m->setUserId(userId);
        if (range == MessageRange::GROUP)
            m->setGroupId(77);
        m->setType(type);
        m->setState(state, false, false);
        m->setCreateTime(createTime);
        if (!text.empty())
            m->writeFieldString(MessageTag::TEXT, text);
        EXPECT_TRUE(messages.store(m, true));
        return m;
    }

    Message* addFile(uint32_t type, uint32_t state, uint64_t createTime, const std::string& name, bool outbound,
                     const std::string& text = std::string())
    {
        auto* m = new Message();
        m->setItemId(++nextItem);
        m->setRange(MessageRange::CONTACT);
        m->setUserId(5);
        m->setType(type);
        m->setState(state, false, false);
        m->setCreateTime(createTime);
        if (!text.empty())
            m->writeFieldString(MessageTag::TEXT, text);
        if (type == MessageType::IMAGE)
            m->writeFieldBytes(MessageTag::PREVIEW_IMAGE, jpeg(512, 384, QColor(40, 150, 220)));
        if (outbound) {
            // The sender has the file.
            QFile file(QString::fromStdString(dir.file(name)));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("content");
        }
        m->addTransferItem(m->getItemId(), name, 123456, outbound ? dir.file(name) : std::string(), outbound);
        EXPECT_TRUE(messages.store(m, true));
        return m;
    }

    StreamViewFrame& view(int w = 460, int h = 500)
    {
        frame = std::make_unique<StreamViewFrame>();
        frame->resize(w, h);
        frame->show();
        return *frame;
    }

    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        }
        QCoreApplication::processEvents();
    }

    // The content from top to bottom: "S:<date>" for separators, the item id otherwise.
    std::vector<std::string> column()
    {
        std::vector<std::string> out;
        QVBoxLayout* layout = frame->contentLayout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget* w = layout->itemAt(i)->widget();
            if (!w) {
                out.push_back("|");
                continue;
            }
            if (auto* s = qobject_cast<StreamViewItemSeparator*>(w))
                out.push_back("S:" + s->date().toString(Qt::ISODate).toStdString());
            else if (auto* item = qobject_cast<StreamViewItem*>(w))
                out.push_back(std::to_string(item->message()->getItemId()));
        }
        return out;
    }

    size_t shownMessages()
    {
        size_t n = 0;
        for (const std::string& s : column())
            if (s != "|" && s.rfind("S:", 0) != 0)
                ++n;
        return n;
    }

    void scrollToTop()
    {
        frame->verticalScrollBar()->setValue(0);
        settle();
    }

    TempDir dir;
    ContactStore contacts;
    GroupStore groups;
    MessageStoreDB messages;
    TransferItemStoreDB items;
    ClientDatabase database;
    Contact* peer = nullptr;
    uint64_t nextItem = 5000;
    std::unique_ptr<StreamViewFrame> frame;
};

// 75 messages, 25 on each of three days, oldest first in the returned list.
std::vector<Message*> threeDays(StreamViewTest* t, std::function<Message*(uint64_t)> make)
{
    std::vector<Message*> all;
    const QDate today = QDate::currentDate();
    for (int day = 2; day >= 0; --day)
        for (int i = 0; i < 25; ++i)
            all.push_back(make(atLocal(today.addDays(-day), 0, i)));
    (void)t;
    return all;
}

TEST_F(StreamViewTest, PagesOfThirtyThenThirtyThenFifteenWithDaySeparators)
{
    const auto all = threeDays(this, [&](uint64_t t) { return add(MessageType::TEXT, MessageState::RECEIVED, t); });
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QScrollBar* bar = v.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 300) << "the first page must overflow the view for this case";
    EXPECT_EQ(shownMessages(), 30u);
    EXPECT_EQ(bar->value(), bar->maximum()) << "opened at the newest message";
    EXPECT_FALSE(v.isComplete());

    scrollToTop();
    EXPECT_EQ(shownMessages(), 60u);
    EXPECT_FALSE(v.isComplete());
    scrollToTop();
    EXPECT_EQ(shownMessages(), 75u);
    EXPECT_TRUE(v.isComplete());
    scrollToTop();
    EXPECT_EQ(shownMessages(), 75u);

    // Every message once, oldest at the top, each day headed by its separator.
    const QDate today = QDate::currentDate();
    std::vector<std::string> expected;
    for (int day = 2; day >= 0; --day) {
        expected.push_back("S:" + today.addDays(-day).toString(Qt::ISODate).toStdString());
        for (int i = 0; i < 25; ++i)
            expected.push_back(std::to_string(all[size_t((2 - day) * 25 + i)]->getItemId()));
    }
    expected.push_back("|");
    EXPECT_EQ(column(), expected);
}

TEST_F(StreamViewTest, TrimmingKeepsOnlyTheShownConversationsRecords)
{
    Contact* bob = makeContact("bob*1002", 6, 50);
    std::vector<Message*> ofPeer, ofBob;
    for (int i = 0; i < 5; ++i) {
        ofPeer.push_back(add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 8, i)));
        ofBob.push_back(add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 9, i), "hi",
                            MessageRange::CONTACT, 6));
    }
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    ASSERT_EQ(shownMessages(), 5u);
    v.openConversation(&messages, nullptr, bob, nullptr, false);
    settle();
    ASSERT_EQ(shownMessages(), 5u);
    messages.trimCache();
    messages.trimCache();
    for (Message* m : ofPeer)
        EXPECT_FALSE(messages.isCached(m));
    for (Message* m : ofBob)
        EXPECT_TRUE(messages.isCached(m));
    // The freeing trim leaves the items' records alone.
    messages.trimCache();
    for (Message* m : ofBob) {
        ASSERT_NE(v.itemOf(m), nullptr);
        EXPECT_EQ(v.itemOf(m)->message()->readFieldString(MessageTag::TEXT), "hi");
    }
    // Once the view is gone bob's records, long unused, leave at the next trim.
    frame.reset();
    messages.trimCache();
    for (Message* m : ofBob)
        EXPECT_FALSE(messages.isCached(m));
}

TEST_F(StreamViewTest, EmptyAndUnselectedConversationsShowOnlyToday)
{
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    const std::string today = "S:" + QDate::currentDate().toString(Qt::ISODate).toStdString();
    EXPECT_EQ(column(), (std::vector<std::string>{today, "|"}));
    add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate().addDays(-1), 9, 0));
    v.openConversation(&messages, nullptr, nullptr, nullptr, false);
    settle();
    EXPECT_EQ(column(), (std::vector<std::string>{today, "|"}));
}

TEST_F(StreamViewTest, YesterdaysMessagesSitAboveTodaysSeparatorAndNewOnesBelow)
{
    const QDate yesterday = QDate::currentDate().addDays(-1);
    Message* old = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(yesterday, 12, 0));
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    Message* now =
        add(MessageType::TEXT, MessageState::QUEUED, static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch()));
    v.addMessage(now);
    settle();
    EXPECT_EQ(column(), (std::vector<std::string>{"S:" + yesterday.toString(Qt::ISODate).toStdString(),
                                                  std::to_string(old->getItemId()),
                                                  "S:" + QDate::currentDate().toString(Qt::ISODate).toStdString(),
                                                  std::to_string(now->getItemId()), "|"}));
    // Directly below the one before it: the free height stays below the column.
    QWidget* above = v.contentLayout()->itemAt(2)->widget();
    QWidget* added = v.contentLayout()->itemAt(3)->widget();
    EXPECT_LE(added->y() - (above->y() + above->height()), v.contentLayout()->spacing() + 1);
    // The same selection again does not reload; a forced one does.
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    EXPECT_EQ(shownMessages(), 2u);
    v.openConversation(&messages, nullptr, peer, nullptr, true);
    EXPECT_EQ(shownMessages(), 2u);
    EXPECT_EQ(column().back(), "|");
}

TEST_F(StreamViewTest, AFirstPageWithoutScrollBarKeepsReading)
{
    for (int i = 0; i < 40; ++i)
        add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 0, i), "hi");
    // Far taller than 30 short items.
    StreamViewFrame& v = view(460, 4000);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    EXPECT_EQ(shownMessages(), 40u);
    EXPECT_TRUE(v.isComplete());
}

TEST_F(StreamViewTest, AHiddenViewFillsWhenItIsShown)
{
    for (int i = 0; i < 40; ++i)
        add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 0, i), "hi");
    frame = std::make_unique<StreamViewFrame>();
    frame->resize(460, 4000);
    frame->openConversation(&messages, nullptr, peer, nullptr, false);
    EXPECT_EQ(frame->itemCount(), 30u);
    frame->show();
    settle();
    EXPECT_EQ(frame->itemCount(), 40u);
    EXPECT_TRUE(frame->isComplete());
}

TEST_F(StreamViewTest, NewMessagesWhileScrolledUpKeepTheDistanceAndPagesSkipNothing)
{
    const auto all = threeDays(this, [&](uint64_t t) { return add(MessageType::TEXT, MessageState::RECEIVED, t); });
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QScrollBar* bar = v.verticalScrollBar();
    bar->setValue(bar->maximum() - 400);
    settle();
    const int fromEnd = bar->maximum() - bar->value();
    std::vector<Message*> sent;
    for (int i = 0; i < 2; ++i) {
        sent.push_back(add(MessageType::TEXT, MessageState::QUEUED,
                           static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch()) + 1000 + i, "new"));
        v.addMessage(sent.back());
        settle();
    }
    EXPECT_EQ(bar->maximum() - bar->value(), fromEnd);
    while (!v.isComplete())
        scrollToTop();
    EXPECT_EQ(shownMessages(), 77u);
    std::multiset<std::string> ids;
    for (const std::string& s : column())
        ids.insert(s);
    for (Message* m : all)
        EXPECT_EQ(ids.count(std::to_string(m->getItemId())), 1u);
}

// The content from top to bottom: every widget at its own height for its width
// (none squeezed or cut off), in order, without overlapping the one above.
void expectColumnLaidOut(QVBoxLayout* layout)
{
    int bottom = -1;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* w = layout->itemAt(i)->widget();
        if (!w)
            continue;
        EXPECT_TRUE(w->isVisible()) << i;
        if (w->hasHeightForWidth()) {
            EXPECT_EQ(w->height(), qMax(w->heightForWidth(w->width()), w->minimumHeight()))
                << i << " " << w->metaObject()->className();
        }
        EXPECT_GT(w->height(), 10) << i << " " << w->metaObject()->className();
        EXPECT_GT(w->y(), bottom) << i;
        bottom = w->geometry().bottom();
    }
}

TEST_F(StreamViewTest, ReadingAPageKeepsTheShownMessagesInPlaceAndLaysOutEveryItem)
{
    const QDate today = QDate::currentDate();
    std::vector<Message*> all;
    for (int day = 3; day >= 0; --day) {
        for (int i = 0; i < 24; ++i) {
            const uint64_t t = atLocal(today.addDays(-day), 9, i);
            if (i == 5)
                all.push_back(addFile(MessageType::FILE, MessageState::RECEIVED, t,
                                      "report " + std::to_string(day) + ".pdf", false, "the numbers"));
            else if (i == 11)
                all.push_back(
                    addFile(MessageType::IMAGE, MessageState::SEND, t, "beach " + std::to_string(day) + ".jpg", true));
            else if (i % 3 == 0)
                all.push_back(add(MessageType::TEXT, MessageState::RECEIVED, t,
                                  "A longer message that wraps over more than one line, with a link "
                                  "https://example.org/page?a=1&b=2 and a smile \xf0\x9f\x98\x80 in it."));
            else
                all.push_back(add(MessageType::TEXT, i % 2 ? MessageState::READ : MessageState::DELIVERED, t,
                                  "short " + std::to_string(i) + (i % 4 ? "" : " \xe2\x9d\xa4")));
        }
    }
    StreamViewFrame& v = view(460, 600);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QScrollBar* bar = v.verticalScrollBar();
    expectColumnLaidOut(v.contentLayout());
    size_t shown = shownMessages();
    while (!v.isComplete()) {
        // Scrolled to near the top but not to it: the message then in sight
        // must stay exactly where it is on the screen.
        ASSERT_GE(bar->value(), StreamViewFrame::kLoadDistance);
        const int position = 100;
        QWidget* content = v.widget();
        QWidget* anchorItem = content->childAt(content->width() / 2, position + 40);
        while (anchorItem && !qobject_cast<StreamViewItem*>(anchorItem))
            anchorItem = anchorItem->parentWidget();
        ASSERT_NE(anchorItem, nullptr);
        QPointer<QWidget> anchor(anchorItem);
        const int onScreen = anchor->y() - position;
        bar->setValue(position);
        settle();
        ASSERT_FALSE(anchor.isNull());
        EXPECT_GT(shownMessages(), shown);
        shown = shownMessages();
        EXPECT_EQ(anchor->y() - bar->value(), onScreen);
        EXPECT_GE(bar->value(), StreamViewFrame::kLoadDistance);
        expectColumnLaidOut(v.contentLayout());
    }
    EXPECT_EQ(shownMessages(), all.size());
    // The oldest day, read last, down into the next day, as the user sees it.
    bar->setValue(0);
    settle();
    QWidget* second = nullptr;
    for (int i = 1; i < v.contentLayout()->count() && !second; ++i)
        second = qobject_cast<StreamViewItemSeparator*>(v.contentLayout()->itemAt(i)->widget());
    ASSERT_NE(second, nullptr);
    const QString outDir = qEnvironmentVariable("ORV_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(outDir);
    const QImage shot = v.widget()->grab(QRect(0, 0, v.widget()->width(), second->geometry().bottom() + 200)).toImage();
    EXPECT_TRUE(shot.save(outDir + QStringLiteral("/conversation-paged.png")));
}

TEST_F(StreamViewTest, AFloodKeepsFewItemsAboveTheViewAndPagesBringThemBack)
{
    const QDate yesterday = QDate::currentDate().addDays(-1);
    for (int i = 0; i < 40; ++i)
        add(MessageType::TEXT, MessageState::READ, atLocal(yesterday, 10, i), "old " + std::to_string(i));
    StreamViewFrame& v = view(460, 500);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QScrollBar* bar = v.verticalScrollBar();
    const uint64_t now = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
    size_t most = 0;
    for (int i = 0; i < 600; ++i) {
        Message* m = add(MessageType::TEXT, MessageState::RECEIVED, now + uint64_t(i), "new " + std::to_string(i));
        const size_t before = v.itemCount();
        v.addMessage(m);
        // Appended with the column's layout off: placed at the next turn of
        // the event loop, together with whatever else arrived by then (unless
        // items were dropped above, which lays the column out at once).
        if (i % 7 == 0 && v.itemCount() > before) {
            EXPECT_EQ(v.itemOf(m)->pos(), QPoint(0, 0)) << i;
        }
        if (i % 3 == 2) {
            settle();
            EXPECT_EQ(bar->value(), bar->maximum()) << "the view follows the end, " << i;
        }
        most = std::max(most, v.itemCount());
    }
    settle();
    expectColumnLaidOut(v.contentLayout());
    // A few pages above the view at most, not the 640 messages.
    EXPECT_LT(most, 200u);
    EXPECT_FALSE(v.isComplete());
    // The newest message is still in sight at the end.
    QWidget* newest = v.contentLayout()->itemAt(v.contentLayout()->count() - 2)->widget();
    EXPECT_GE(newest->y(), bar->value());
    EXPECT_LE(newest->geometry().bottom(), bar->value() + v.viewport()->height());

    // Scrolling back reads what was dropped: the column is what opening the
    // conversation anew and reading it to its start shows.
    while (!v.isComplete())
        scrollToTop();
    const std::vector<std::string> flooded = column();
    std::unique_ptr<StreamViewFrame> kept = std::move(frame);
    kept->hide();
    view(460, 500).openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    while (!frame->isComplete())
        scrollToTop();
    EXPECT_EQ(flooded, column());
    EXPECT_EQ(shownMessages(), 640u);
    kept.reset();
}

// Items dropped above the view show arriving messages in place of new ones:
// each looks and measures exactly as an item built for its message.
TEST_F(StreamViewTest, ItemsDroppedAboveShowArrivingMessagesAsNewItemsWould)
{
    const char* builtFor = "testBuiltFor";
    const std::vector<std::string> texts = {
        "hi",
        "a longer text that wraps over more than one line in the bubble of the message, and then some more words",
        "see https://example.org/a/b?c=d here",
        "two\nlines\n",
        "Supercalifragilisticexpialidociousandmorelettersinonewordwithoutanyspaceswhatsoever",
        "smile :-) ok",
        "x"};
    StreamViewFrame& v = view(460, 500);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    auto items = [&]() {
        std::vector<StreamViewItem*> out;
        QVBoxLayout* layout = frame->contentLayout();
        for (int i = 0; i < layout->count(); ++i)
            if (auto* item = qobject_cast<StreamViewItem*>(layout->itemAt(i)->widget()))
                if (item->message())
                    out.push_back(item);
        return out;
    };
    // Each item is marked with the first message it showed.
    auto mark = [&]() {
        for (StreamViewItem* item : items())
            if (!item->property(builtFor).isValid())
                item->setProperty(builtFor, QVariant::fromValue<qulonglong>(item->message()->getItemId()));
    };
    const uint64_t now = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
    const uint32_t states[] = {MessageState::DELIVERED, MessageState::RECEIVED, MessageState::READ,
                               MessageState::SEND};
    for (int i = 0; i < 300; ++i) {
        v.addMessage(add(MessageType::TEXT, states[i % 4], now + uint64_t(i),
                         texts[i % texts.size()] + " " + std::to_string(i)));
        if (i % 3 == 2) {
            settle();
            mark();
        }
    }
    settle();
    mark();
    std::map<qulonglong, QImage> shown;
    std::set<qulonglong> reused;
    for (StreamViewItem* item : items()) {
        const qulonglong id = item->message()->getItemId();
        if (item->property(builtFor).toULongLong() != id)
            reused.insert(id);
        shown[id] = item->grab().toImage();
    }
    ASSERT_FALSE(reused.empty());

    std::unique_ptr<StreamViewFrame> flooded = std::move(frame);
    flooded->hide();
    view(460, 500).openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    size_t compared = 0;
    for (StreamViewItem* item : items()) {
        const qulonglong id = item->message()->getItemId();
        auto it = shown.find(id);
        if (it == shown.end() || !reused.count(id))
            continue;
        ++compared;
        const QImage fresh = item->grab().toImage();
        EXPECT_EQ(fresh.size(), it->second.size()) << id;
        EXPECT_TRUE(fresh == it->second) << id;
        EXPECT_EQ(item->findChild<QLabel*>(QStringLiteral("text"))->text().isEmpty(), false) << id;
    }
    EXPECT_GE(compared, 20u);
    flooded.reset();
}

// What the items in sight receive while a message arrives at the bottom.
class ItemEvents : public QObject {
public:
    int moves = 0;
    int resizes = 0;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        moves += e->type() == QEvent::Move;
        resizes += e->type() == QEvent::Resize;
        paints += e->type() == QEvent::Paint;
        return false;
    }
};

// A message arriving at the end of a conversation in sight moves what is shown
// up by copying its pixels: the items already there are neither moved, resized
// nor painted again, and the new one is shown at the bottom once laid out.
TEST_F(StreamViewTest, AnArrivingMessagePaintsOnlyItselfAndLeavesTheOthersInPlace)
{
    for (int i = 0; i < 40; ++i)
        add(MessageType::TEXT, MessageState::READ, atLocal(QDate::currentDate(), 0, i), "old " + std::to_string(i));
    StreamViewFrame& v = view(460, 500);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QScrollBar* bar = v.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), bar->maximum());
    for (int round = 0; round < 3; ++round) {
        ItemEvents events;
        std::vector<QWidget*> before;
        QVBoxLayout* layout = v.contentLayout();
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget* w = layout->itemAt(i)->widget()) {
                w->installEventFilter(&events);
                before.push_back(w);
            }
        Message* m = add(MessageType::TEXT, MessageState::READ, atLocal(QDate::currentDate(), 1, round),
                         "new " + std::to_string(round));
        v.addMessage(m);
        settle();
        StreamViewItem* item = v.itemOf(m);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isVisible()) << round;
        EXPECT_EQ(layout->indexOf(item), layout->count() - 2) << round;
        EXPECT_EQ(bar->value(), bar->maximum()) << round;
        EXPECT_LE(item->geometry().bottom(), bar->value() + v.viewport()->height()) << round;
        EXPECT_EQ(events.moves, 0) << round;
        EXPECT_EQ(events.resizes, 0) << round;
        EXPECT_EQ(events.paints, 0) << round;
        for (QWidget* w : before)
            w->removeEventFilter(&events);
    }
    expectColumnLaidOut(v.contentLayout());
}

// Messages that pile up while the program is busy arrive in one turn of the
// event loop: a turn's share gets its items at once, the others follow over
// the next turns, in their order; one deleted meanwhile never shows.
TEST_F(StreamViewTest, MessagesPiledUpInOneTurnShowOverTheNextTurnsInTheirOrder)
{
    StreamViewFrame& v = view(460, 500);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    const size_t before = v.itemCount();
    const uint64_t now = static_cast<uint64_t>(QDateTime::currentMSecsSinceEpoch());
    std::vector<Message*> piled;
    // Fewer than the view keeps above it: none is dropped again.
    for (int i = 0; i < 40; ++i) {
        piled.push_back(
            add(MessageType::TEXT, MessageState::RECEIVED, now + uint64_t(i), "piled " + std::to_string(i)));
        v.addMessage(piled.back());
    }
    EXPECT_GE(v.itemCount(), before + StreamViewFrame::kItemsPerTurn);
    ASSERT_LT(v.itemCount(), before + piled.size()) << "40 items made within one turn's share";
    Message* deleted = piled.back();
    v.removeMessage(deleted);
    piled.pop_back();
    for (int turn = 0; turn < 200 && v.itemCount() < before + piled.size(); ++turn)
        settle();
    settle();
    std::vector<std::string> expected = column();
    expected.resize(expected.size() - piled.size() - 1);
    for (Message* m : piled)
        expected.push_back(std::to_string(m->getItemId()));
    expected.push_back("|");
    EXPECT_EQ(column(), expected);
    EXPECT_EQ(v.itemOf(deleted), nullptr);
    expectColumnLaidOut(v.contentLayout());
    QScrollBar* bar = v.verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(StreamViewTest, TheMessageTextHeightForEveryWidthIsTheLabelsOwn)
{
    const std::vector<std::string> texts = {
        "ok",
        "Yes \xf0\x9f\x91\x8d",
        "A longer message that wraps over more than one line, with a link https://example.org/page?a=1&b=2 "
        "and a smile \xf0\x9f\x98\x80 in it.",
        "one\ntwo\nthree lines, the last of them long enough to need wrapping at the width of a bubble",
        std::string(60, 'w'),
        "<b>not bold</b> & \"quoted\"\n\n",
    };
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    std::vector<Message*> shown;
    for (size_t i = 0; i < texts.size(); ++i) {
        for (uint32_t state : {MessageState::RECEIVED, MessageState::QUEUED}) {
            shown.push_back(add(MessageType::TEXT, state, atLocal(QDate::currentDate(), 10, int(i)), texts[i]));
            v.addMessage(shown.back());
        }
    }
    settle();
    for (Message* m : shown) {
        auto* item = qobject_cast<StreamViewItemMessage*>(v.itemOf(m));
        ASSERT_NE(item, nullptr);
        QLabel* label = item->textLabel();
        const int minimum = label->minimumWidth();
        ASSERT_GT(minimum, 0);
        for (int width : {1, minimum / 2, minimum - 1, minimum, label->maximumWidth(), 500}) {
            EXPECT_EQ(label->heightForWidth(width), label->QLabel::heightForWidth(width))
                << m->getText() << " at " << width;
        }
    }
}

TEST_F(StreamViewTest, ADeletionBetweenPagesSkipsNoMessage)
{
    const auto all = threeDays(this, [&](uint64_t t) { return add(MessageType::TEXT, MessageState::RECEIVED, t); });
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    Message* gone = all.back();
    ASSERT_NE(v.itemOf(gone), nullptr);
    gone->remove(false);
    v.removeMessage(gone);
    settle();
    while (!v.isComplete())
        scrollToTop();
    EXPECT_EQ(shownMessages(), 74u);
    for (Message* m : all) {
        if (m != gone) {
            EXPECT_NE(v.itemOf(m), nullptr) << m->getItemId();
        }
    }
}

TEST_F(StreamViewTest, PagesAcrossMessagesOfOneCreateTimeFollowTheRowOrder)
{
    // More than two pages of one create time: each page boundary falls among
    // equal times, where only the row order tells the messages apart.
    const uint64_t when = atLocal(QDate::currentDate(), 0, 1);
    std::vector<Message*> all;
    for (int i = 0; i < 70; ++i)
        all.push_back(add(MessageType::TEXT, MessageState::RECEIVED, when));
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    EXPECT_EQ(shownMessages(), 30u);
    while (!v.isComplete())
        scrollToTop();
    std::vector<std::string> expected{"S:" + QDate::currentDate().toString(Qt::ISODate).toStdString()};
    for (Message* m : all)
        expected.push_back(std::to_string(m->getItemId()));
    expected.push_back("|");
    EXPECT_EQ(column(), expected);
}

TEST_F(StreamViewTest, RemovalDeletesTheItemAndForgetsTheMessage)
{
    Message* m = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 1, 0));
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QPointer<StreamViewItem> item = v.itemOf(m);
    ASSERT_FALSE(item.isNull());
    v.removeMessage(m);
    EXPECT_EQ(v.itemOf(m), nullptr);
    EXPECT_FALSE(item->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(item.isNull());
    v.updateItem(m);
    EXPECT_EQ(v.itemOf(m), nullptr);
    // A later message at that record address is shown, not taken as shown already.
    v.addMessage(m);
    settle();
    ASSERT_NE(v.itemOf(m), nullptr);
    EXPECT_TRUE(v.itemOf(m)->isVisible());
}

TEST_F(StreamViewTest, StateChangesRefreshTheStateIcon)
{
    Message* m = add(MessageType::TEXT, MessageState::QUEUED, atLocal(QDate::currentDate(), 1, 0), "state");
    Message* in = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 1, 1), "read me");
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    auto icon = [&](Message* msg) { return v.itemOf(msg)->statusLabel()->pixmap(Qt::ReturnByValue).toImage(); };
    const QImage queued(QStringLiteral(":/images/message_status_queued.png"));
    const QImage delivered(QStringLiteral(":/images/message_status_delivered.png"));
    const QImage unread(QStringLiteral(":/images/message_status_unread.png"));
    ASSERT_FALSE(queued.isNull());
    EXPECT_EQ(icon(m), queued.convertToFormat(icon(m).format()));
    m->setState(MessageState::DELIVERED, false, false);
    v.updateItem(m);
    EXPECT_EQ(icon(m), delivered.convertToFormat(icon(m).format()));
    EXPECT_EQ(icon(in), unread.convertToFormat(icon(in).format()));
    in->setState(MessageState::READ, false, false);
    v.updateItem(in);
    EXPECT_TRUE(v.itemOf(in)->statusLabel()->pixmap(Qt::ReturnByValue).isNull());
}

// The state pictures are drawn at their own size in all three header forms,
// inside the label's padding, not shrunk into a smaller box.
TEST_F(StreamViewTest, StateIconsShowAtTheirOwnSizeInEveryHeaderForm)
{
    auto* g = new Group();
    g->setGroupId(77);
    groups.add(g);
    const uint64_t at = atLocal(QDate::currentDate(), 2, 0);
    Message* to = add(MessageType::TEXT, MessageState::DELIVERED, at, "sent");
    Message* from = add(MessageType::TEXT, MessageState::RECEIVED, at + 1, "received");
    Message* group = add(MessageType::TEXT, MessageState::RECEIVED, at + 2, "in a group", MessageRange::GROUP, 5);
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    const QSize picture = QImage(QStringLiteral(":/images/message_status_delivered.png")).size();
    ASSERT_EQ(picture, QSize(20, 20));
    std::unique_ptr<StreamViewItem> groupItem(v.createItem(group));
    groupItem->show();
    settle();
    for (StreamViewItem* item : {v.itemOf(to), v.itemOf(from), groupItem.get()}) {
        ASSERT_NE(item, nullptr);
        QLabel* status = item->statusLabel();
        ASSERT_NE(status, nullptr);
        const char* form = item->message() == to ? "to" : item->message() == from ? "from" : "group";
        EXPECT_EQ(status->contentsRect().size(), picture)
            << form << ": label " << status->width() << "x" << status->height();
    }
    const QString outDir = qEnvironmentVariable("ORV_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(outDir);
    v.grab().save(outDir + QStringLiteral("/state-icons.png"));
    groupItem->grab().save(outDir + QStringLiteral("/state-icons-group.png"));
    v.removeMessage(group);
    groupItem.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StreamViewTest, ProgressReachesOnlyTheShownTransfer)
{
    Message* file =
        addFile(MessageType::FILE, MessageState::SEND, atLocal(QDate::currentDate(), 2, 0), "report.pdf", true);
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    TransferItem* item = file->getTransferItem();
    ASSERT_NE(item, nullptr);
    auto* shown = qobject_cast<StreamViewItemFile*>(v.itemOf(file));
    ASSERT_NE(shown, nullptr);
    struct Case {
        int state;
        bool bar;
        bool arrow;
    };
    for (const Case& c :
         {Case{0, false, false}, Case{1, false, false}, Case{2, true, false}, Case{3, false, false},
          Case{4, false, false}, Case{6, false, false}, Case{16, false, true}, Case{17, false, false},
          Case{18, true, false}, Case{19, false, false}, Case{20, false, true}, Case{21, false, false}}) {
        SCOPED_TRACE(c.state);
        item->setState(c.state, false);
        v.updateProgress(item, 0.4567f, 1000);
        EXPECT_EQ(shown->form()->transferProgress->isVisible(), c.bar);
        EXPECT_EQ(shown->form()->download->isVisible(), c.arrow);
        if (c.bar) {
            EXPECT_EQ(shown->form()->transferProgress->value(), 456);
        }
    }
    // A transfer whose message is not shown changes nothing.
    Message* other = addFile(MessageType::FILE, MessageState::SEND, atLocal(QDate::currentDate(), 3, 0), "x.txt", true);
    item->setState(TransferState::SEND_ACTIVE, false);
    v.updateProgress(item, 0.1f, 0);
    v.updateProgress(other->getTransferItem(), 0.9f, 0);
    EXPECT_EQ(shown->form()->transferProgress->value(), 100);
    EXPECT_EQ(v.itemOf(other), nullptr);
}

TEST_F(StreamViewTest, TheFactoryPicksTheItemClassByMessageType)
{
    struct Case {
        uint32_t type;
        uint32_t state;
        const char* className;
        const char* note;
        const char* icon;
    };
    const Case cases[] = {
        {1, MessageState::RECEIVED, "StreamViewItemMessage", nullptr, nullptr},
        {2, MessageState::RECEIVED, "StreamViewItemFile", nullptr, nullptr},
        {3, MessageState::RECEIVED, "StreamViewItemImage", nullptr, nullptr},
        {4, MessageState::RECEIVED, "StreamViewItemInfo", "Contact data received", ":/images/icon_contact.png"},
        {4, MessageState::SEND, "StreamViewItemInfo", "Contact data sent", ":/images/icon_contact.png"},
        {5, MessageState::RECEIVED, "StreamViewItemContactForward", nullptr, nullptr},
        {32, MessageState::RECEIVED, "StreamViewItemInfo", "Synchronize Contact", ":/images/icon_contact.png"},
        {33, MessageState::RECEIVED, "StreamViewItemInfo", "Synchronize Profile", ":/images/icon_contact.png"},
        {34, MessageState::RECEIVED, "StreamViewItemInfo", "Synchronize Group", ":/images/icon_groups.png"},
        {64, MessageState::RECEIVED, "StreamViewItemInfo", "Update Group Description", ":/images/icon_groups.png"},
        {0, MessageState::RECEIVED, "StreamViewItemError", nullptr, nullptr},
        {6, MessageState::RECEIVED, "StreamViewItemError", nullptr, nullptr},
        {31, MessageState::RECEIVED, "StreamViewItemError", nullptr, nullptr},
        {35, MessageState::RECEIVED, "StreamViewItemError", nullptr, nullptr},
        {65, MessageState::RECEIVED, "StreamViewItemError", nullptr, nullptr},
    };
    StreamViewFrame& v = view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Message* m = add(c.type, c.state, atLocal(QDate::currentDate(), 4, 0), "");
        std::unique_ptr<StreamViewItem> item(v.createItem(m));
        EXPECT_STREQ(item->metaObject()->className(), c.className);
        if (c.note) {
            auto* info = qobject_cast<StreamViewItemInfo*>(item.get());
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->noteText(), QLatin1String(c.note));
            EXPECT_EQ(info->iconPath(), QLatin1String(c.icon));
            EXPECT_EQ(info->findChild<QLabel*>(QStringLiteral("text"))->text(), QLatin1String(c.note));
        }
        if (std::string(c.className) == "StreamViewItemError") {
            auto* label = item->findChild<QLabel*>(QStringLiteral("label"));
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), QStringLiteral("Error: unknown message type"));
        }
        EXPECT_EQ(v.itemOf(m), item.get());
        v.removeMessage(m);
        item.release();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(StreamViewTest, MessageTextBecomesEscapedLinkedRichText)
{
    struct Case {
        QString text;
        QString html;
    };
    const QString heart = QString::fromUcs4(U"\u2665", 1);
    const Case cases[] = {
        {QStringLiteral("two\nlines\n\n"), QStringLiteral("two<br>lines")},
        {QStringLiteral("a < b > c & \"d\""), QStringLiteral("a &lt; b &gt; c &amp; &quot;d&quot;")},
        {QStringLiteral("see https://x.org/a?b=1&c=2 now"),
         QStringLiteral("see <a href=\"https://x.org/a?b=1&amp;c=2\">https://x.org/a?b=1&amp;c=2</a> now")},
        {QStringLiteral("HTTP://x.org stays"), QStringLiteral("HTTP://x.org stays")},
        {QStringLiteral("ftp://f.org/x\nnext"), QStringLiteral("<a href=\"ftp://f.org/x\">ftp://f.org/x</a><br>next")},
        {QStringLiteral("file:///etc/passwd javascript:alert(1)"),
         QStringLiteral("file:///etc/passwd javascript:alert(1)")},
        {QStringLiteral("\"http://q.org\""),
         QStringLiteral("&quot;<a href=\"http://q.org&quot;\">http://q.org&quot;</a>")},
        {QStringLiteral("<img src=\"file:///etc/hosts\">"),
         QStringLiteral("&lt;img src=&quot;file:///etc/hosts&quot;&gt;")},
        {QStringLiteral("http://x.org/") + heart,
         QStringLiteral("<a href=\"http://x.org/") + heart + QStringLiteral("\">http://x.org/") +
             QStringLiteral("<img height='24' width='24' align='middle' src=':/images/emoji_one/2665.png'/></a>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(StreamViewItem::messageHtml(c.text), c.html);
    }
}

TEST_F(StreamViewTest, WhatATextShowsIsBoundedWhileCopyAndTheStoreKeepItWhole)
{
    auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    struct Case {
        const char* what;
        std::string text;
        int pictures; // shown as pictures
        bool cut; // shown cut, with an ellipsis
    };
    const Case cases[] = {
        {"10,000 emoticons", repeated("\xe2\x9d\xa4", 10000), StreamViewItem::kMaxPictures, true},
        {"hearts within the composer's limit", repeated("\xe2\x9d\xa4", 2730), StreamViewItem::kMaxPictures, true},
        {"hearts within the length", repeated("\xe2\x9d\xa4", 1500), StreamViewItem::kMaxPictures, false},
        {"60 KB in one line", repeated("abcdefghij ", 5400), 0, true},
        {"30,000 lines", repeated("l\n", 30000), 0, true},
        {"a smile beyond the length", repeated("w", 5000) + "\xf0\x9f\x98\x80", 0, true},
        {"an ordinary text", "Hello \xf0\x9f\x98\x80\nsecond line", 1, false},
    };
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message* m = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 10, 0), c.text);
        v.addMessage(m);
        auto* item = qobject_cast<StreamViewItemMessage*>(v.itemOf(m));
        ASSERT_NE(item, nullptr);
        const QString html = item->textLabel()->text();
        EXPECT_EQ(html.count(QStringLiteral("<img")), c.pictures);
        EXPECT_EQ(html.endsWith(QChar(0x2026)), c.cut);
        EXPECT_LE(html.count(QStringLiteral("<br>")), StreamViewItem::kMaxShownLines - 1);
        EXPECT_LE(QTextDocumentFragment::fromHtml(html).toPlainText().remove(QChar(0x200b)).size(),
                  StreamViewItem::kMaxShownChars + 1);
        // "Copy" and the store keep every character.
        EXPECT_EQ(item->text(), QString::fromStdString(c.text));
        EXPECT_EQ(m->getText(), c.text);
        v.removeMessage(m);
    }
    // Glyphs past the cap stay text; a character outside the basic plane is
    // never cut in half.
    const QString smiles = StreamViewItem::shownText(QString(StreamViewItem::kMaxShownChars - 1, QLatin1Char('w')) +
                                                     QString::fromUcs4(U"\U0001F600", 1));
    EXPECT_EQ(smiles, QString(StreamViewItem::kMaxShownChars - 1, QLatin1Char('w')) + QChar(0x2026));
    const QString hearts = StreamViewItem::messageHtml(QString(StreamViewItem::kMaxPictures + 3, QChar(0x2764)));
    EXPECT_TRUE(hearts.endsWith(QString(3, QChar(0x2764))));
}

TEST_F(StreamViewTest, PeerTextsAndNamesShowAsText)
{
    const std::string hostile = "<img src=\"file:///etc/passwd\"><b>x</b>";
    // A forwarded card whose name is markup.
    ContactData card;
    card.setFirstText("mallory*666");
    card.getName().setText(hostile);
    Message* forward =
        add(MessageType::CONTACT_FORWARD, MessageState::RECEIVED, atLocal(QDate::currentDate(), 5, 0), hostile);
    forward->writeFieldBytes(MessageTag::CONTACT_DATA, card.toBytes());
    // Markup without a "/": what follows the last one is the name shown.
    Message* file =
        addFile(MessageType::FILE, MessageState::RECEIVED, atLocal(QDate::currentDate(), 5, 1), "<b>a&b<i>.txt", false);
    Message* text = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 5, 2), hostile);
    Contact* evil = makeContact("eve*777", 9, 50);
    ContactData evilCard = evil->getContactData();
    evilCard.getName().setText(hostile);
    evil->setContactData(evilCard);
    Message* group = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 5, 3), "hi",
                         MessageRange::GROUP, 9);

    StreamViewFrame& v = view();
    auto* f = qobject_cast<StreamViewItemContactForward*>(v.createItem(forward));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->form()->contactName->textFormat(), Qt::PlainText);
    // Shown whole, as text; a run too wide for the card may break anywhere.
    EXPECT_EQ(f->form()->contactName->text().remove(QChar(0x200b)), QString::fromStdString(hostile));
    EXPECT_EQ(f->form()->contactOrv->text(), QStringLiteral("mallory*666"));
    EXPECT_TRUE(f->form()->text->text().startsWith(QStringLiteral("&lt;img")));

    auto* fi = qobject_cast<StreamViewItemFile*>(v.createItem(file));
    ASSERT_NE(fi, nullptr);
    EXPECT_EQ(fi->form()->fileName->textFormat(), Qt::PlainText);
    EXPECT_EQ(fi->form()->fileName->text(), QStringLiteral("<b>a&b<i>.txt"));

    auto* t = qobject_cast<StreamViewItemMessage*>(v.createItem(text));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->textLabel()->text(), StreamViewItem::messageHtml(QString::fromStdString(hostile)));
    EXPECT_FALSE(t->textLabel()->text().contains(QStringLiteral("<img")));
    EXPECT_EQ(t->text(), QString::fromStdString(hostile));

    StreamViewItem* g = v.createItem(group);
    ASSERT_NE(g->senderLabel(), nullptr);
    EXPECT_EQ(g->senderLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(g->senderLabel()->text(), QString::fromStdString(hostile));
    for (StreamViewItem* item :
         {static_cast<StreamViewItem*>(f), static_cast<StreamViewItem*>(fi), static_cast<StreamViewItem*>(t), g})
        delete item;
}

TEST_F(StreamViewTest, ContactForwardButtonFollowsTheKnownContact)
{
    makeContact("bob*2002", 20020, 50);
    makeContact("carol*3003", 30030, 20);
    struct Case {
        const char* address;
        uint32_t state;
        bool visible;
        bool enabled;
        const char* text;
    };
    StreamViewFrame& v = view();
    for (const Case& c : {Case{"bob*2002", MessageState::RECEIVED, true, false, "Contact\nAdded"},
                          Case{"carol*3003", MessageState::RECEIVED, true, true, "Add\nContact"},
                          Case{"bob*2002", MessageState::SEND, false, true, "Add\nContact"},
                          Case{"dave*4004", MessageState::SEND, true, true, "Add\nContact"}}) {
        SCOPED_TRACE(std::string(c.address) + " " + std::to_string(c.state));
        ContactData card;
        card.setFirstText(c.address);
        Message* m = add(MessageType::CONTACT_FORWARD, c.state, atLocal(QDate::currentDate(), 6, 0), "");
        m->writeFieldBytes(MessageTag::CONTACT_DATA, card.toBytes());
        v.addMessage(m);
        auto* item = qobject_cast<StreamViewItemContactForward*>(v.itemOf(m));
        ASSERT_NE(item, nullptr);
        QToolButton* button = item->form()->buttonAddContact;
        EXPECT_EQ(!button->isHidden(), c.visible);
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        // An empty name shows the address on both lines; no text, no text label.
        EXPECT_EQ(item->form()->contactName->text(), QLatin1String(c.address));
        EXPECT_TRUE(item->form()->text->isHidden());
        if (c.enabled && c.visible) {
            QSignalSpy spy(&v, &StreamViewFrame::messageAction);
            button->click();
            button->click();
            ASSERT_EQ(spy.count(), 2);
            EXPECT_EQ(spy.at(0).at(0).value<Message*>(), m);
        }
    }
}

TEST_F(StreamViewTest, AFileMessageWithoutTransferRecordShowsAPlaceholder)
{
    Message* m = add(MessageType::FILE, MessageState::RECEIVED, atLocal(QDate::currentDate(), 7, 0), "");
    Message* img = add(MessageType::IMAGE, MessageState::RECEIVED, atLocal(QDate::currentDate(), 7, 1), "");
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    auto* file = qobject_cast<StreamViewItemFile*>(v.itemOf(m));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->form()->fileName->text(), QStringLiteral("File not available"));
    EXPECT_TRUE(file->menuEntries().isEmpty());
    QSignalSpy clicks(&v, &StreamViewFrame::itemClicked);
    QWidget* icon = file->form()->icon;
    QTest::mousePress(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseRelease(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseDClick(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(clicks.count(), 0);
    auto* image = qobject_cast<StreamViewItemImage*>(v.itemOf(img));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->form()->fileName->text(), QStringLiteral("File not available"));
    v.updateProgress(nullptr, 0.5f, 0);
}

TEST_F(StreamViewTest, ClicksOnAFileReachTheFrameAndTheMenuFollowsTheFile)
{
    Message* m =
        addFile(MessageType::FILE, MessageState::RECEIVED, atLocal(QDate::currentDate(), 8, 0), "data.bin", false);
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    auto* file = qobject_cast<StreamViewItemFile*>(v.itemOf(m));
    ASSERT_NE(file, nullptr);
    TransferItem* item = m->getTransferItem();
    ASSERT_NE(item, nullptr);
    QSignalSpy clicks(&v, &StreamViewFrame::itemClicked);
    QSignalSpy doubles(&v, &StreamViewFrame::itemDoubleClicked);
    // The arrow lies over the icon and lets presses through.
    item->setState(TransferState::RECV_WAITING, false);
    v.updateProgress(item, 0, 0);
    ASSERT_TRUE(file->form()->download->isVisible());
    QWidget* arrow = file->form()->download;
    QTest::mousePress(arrow, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(arrow, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    ASSERT_EQ(clicks.count(), 1);
    EXPECT_EQ(clicks.at(0).at(0).value<TransferItem*>(), item);
    QTest::mouseDClick(file->form()->icon, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(doubles.count(), 1);
    EXPECT_EQ(file->menuEntries(), (QStringList{QStringLiteral("Start &Download"), QStringLiteral("&Pause Download")}));

    // Present on disk: open and show.
    const std::string path = dir.file("data.bin");
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();
    item->setFileLocation(path);
    EXPECT_EQ(file->menuEntries(),
              (QStringList{QStringLiteral("&Open File"), QStringLiteral("&Show File in Explorer")}));
    EXPECT_EQ(file->text(), QStringLiteral("data.bin"));
}

TEST_F(StreamViewTest, SeparatorTextsAndWidthFitting)
{
    const QDate today(2026, 12, 29);
    EXPECT_EQ(StreamViewItemSeparator::textForDate(today, today), QStringLiteral("Today"));
    const QString thisYear = StreamViewItemSeparator::textForDate(QDate(2026, 3, 4), today);
    EXPECT_FALSE(thisYear.contains(QStringLiteral("2026")));
    EXPECT_FALSE(thisYear.isEmpty());
    EXPECT_TRUE(StreamViewItemSeparator::textForDate(QDate(2024, 3, 4), today).contains(QStringLiteral("2024")));

    QLabel label;
    label.setMinimumWidth(320);
    StreamViewItem::fitLabelWidth(&label, QStringLiteral("ok"));
    EXPECT_EQ(label.minimumWidth(), label.fontMetrics().horizontalAdvance(QStringLiteral("ok")) + 32);
    QLabel wide;
    wide.setMinimumWidth(320);
    StreamViewItem::fitLabelWidth(&wide, QStringLiteral("short\n") + QString(200, QLatin1Char('w')));
    EXPECT_EQ(wide.minimumWidth(), 320);
    QLabel zero;
    StreamViewItem::fitLabelWidth(&zero, QStringLiteral("x"));
    EXPECT_EQ(zero.minimumWidth(), 0);
}

TEST_F(StreamViewTest, GroupSendersShowNameOrAddressWithTheirColours)
{
    makeGroupWith("zed*9999", 42);
    Contact* friendly = makeContact("frank*1234", 43, 50);
    ContactData friendlyCard = friendly->getContactData();
    friendlyCard.getName().setText("Frank");
    friendlyCard.setPicture(jpeg(100, 50, Qt::red));
    friendly->setContactData(friendlyCard);
    Message* fromMember = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 9, 5), "a",
                              MessageRange::GROUP, 42);
    Message* fromContact = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 9, 6), "b",
                               MessageRange::GROUP, 43);
    Message* stranger = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 9, 7), "c",
                            MessageRange::GROUP, 44);
    Message* own =
        add(MessageType::TEXT, MessageState::SEND, atLocal(QDate::currentDate(), 9, 8), "d", MessageRange::GROUP, 0);
    StreamViewFrame& v = view();
    std::unique_ptr<StreamViewItem> a(v.createItem(fromMember)), b(v.createItem(fromContact)),
        c(v.createItem(stranger)), d(v.createItem(own));
    EXPECT_EQ(a->senderLabel()->text(), QStringLiteral("zed*9999"));
    EXPECT_EQ(b->senderLabel()->text(), QStringLiteral("Frank"));
    EXPECT_EQ(c->senderLabel()->text(), QStringLiteral("<unknown>"));
    EXPECT_EQ(d->senderLabel(), nullptr);
    EXPECT_EQ(a->timeLabel()->text(), QStringLiteral("09:05"));
    EXPECT_EQ(b->avatarLabel()->pixmap(Qt::ReturnByValue).size(), QSize(64, 32));
    EXPECT_EQ(a->findChild<QWidget*>(QStringLiteral("frameGroup"))->styleSheet(),
              QStringLiteral("background-color: #%1;").arg(getContactColor("zed*9999", true), 0, 16));
    for (auto* p : {a.get(), b.get(), c.get(), d.get()})
        v.removeMessage(p->message());
    a.release(), b.release(), c.release(), d.release();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(StreamViewTest, BubblesKeepWithinTheViewAtEveryWidthAndLongWordsWrap)
{
    Group* g = makeGroupWith("Maximiliane-Alexandra-Konstantinopoulou-Vandenberghe*98765", 42);
    const std::string word = "Donaudampfschifffahrtselektrizitaetenhauptbetriebswerkbauunterbeamtengesellschaft";
    const std::string paragraph = "We could meet at the station at nine and take the first train to the lake, then "
                                  "walk along the shore until lunch; bring something warm.";
    const QDate today = QDate::currentDate();
    Message* long1 =
        add(MessageType::TEXT, MessageState::RECEIVED, atLocal(today, 9, 1), paragraph, MessageRange::GROUP, 42);
    Message* long2 = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(today, 9, 2), "see " + word + " now",
                         MessageRange::GROUP, 42);
    Message* own =
        add(MessageType::TEXT, MessageState::DELIVERED, atLocal(today, 9, 3), paragraph, MessageRange::GROUP, 0);
    Message* ownWord =
        add(MessageType::TEXT, MessageState::DELIVERED, atLocal(today, 9, 4), word, MessageRange::GROUP, 0);
    Message* question = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(today, 9, 5), "Did you read this?",
                            MessageRange::GROUP, 42);
    StreamViewFrame& v = view(460, 700);
    v.openConversation(&messages, g, nullptr, nullptr, false);
    settle();
    const QString outDir = qEnvironmentVariable("ORV_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(outDir);
    for (int width : {460, 400, 350, 320, 300, 280, 600}) {
        SCOPED_TRACE(width);
        v.resize(width, 700);
        settle();
        const int view = v.viewport()->width();
        EXPECT_LE(v.widget()->width(), view);
        EXPECT_EQ(v.horizontalScrollBar()->maximum(), 0);
        for (Message* m : {long1, long2, own, ownWord, question}) {
            StreamViewItem* item = v.itemOf(m);
            ASSERT_NE(item, nullptr);
            const QRect inView(v.widget()->mapTo(v.viewport(), item->geometry().topLeft()), item->size());
            EXPECT_GE(inView.left(), 0) << m->getText();
            EXPECT_LE(inView.right(), view - 1) << m->getText();
            for (QWidget* part : item->findChildren<QWidget*>()) {
                if (!part->isVisible() || part->objectName().isEmpty())
                    continue;
                const QRect r(part->mapTo(v.viewport(), QPoint(0, 0)), part->size());
                EXPECT_LE(r.right(), view - 1) << part->objectName().toStdString() << " of " << m->getText();
            }
        }
        // Every text shows whole: its lines fit the label's height, the
        // sender's name (cut with an ellipsis where needed) its width.
        for (Message* m : {long1, long2, own, ownWord, question}) {
            QLabel* label = qobject_cast<StreamViewItemMessage*>(v.itemOf(m))->textLabel();
            QTextDocument doc;
            doc.setDocumentMargin(0);
            doc.setDefaultFont(label->font());
            doc.setHtml(label->text());
            doc.setTextWidth(label->contentsRect().width());
            EXPECT_LE(doc.size().height(), label->contentsRect().height() + 1) << m->getText();
            if (QLabel* sender = v.itemOf(m)->senderLabel()) {
                EXPECT_LE(sender->fontMetrics().horizontalAdvance(sender->text()), sender->contentsRect().width())
                    << sender->text().toStdString();
            }
        }
        // The word wraps inside its bubble: several lines, each within it.
        for (Message* m : {long2, ownWord}) {
            QLabel* label = qobject_cast<StreamViewItemMessage*>(v.itemOf(m))->textLabel();
            EXPECT_GT(label->height(), 2 * label->fontMetrics().height()) << m->getText();
            QTextDocument doc;
            doc.setDefaultFont(label->font());
            doc.setHtml(label->text());
            doc.setTextWidth(label->contentsRect().width());
            EXPECT_LE(doc.idealWidth(), label->contentsRect().width() + 1) << m->getText();
        }
        EXPECT_EQ(v.itemOf(long1)->senderLabel()->text().endsWith(QChar(0x2026)),
                  v.itemOf(long1)->senderLabel()->property("orvFullText").toString() !=
                      v.itemOf(long1)->senderLabel()->text());
        if (width == 460 || width == 280)
            v.grab().save(outDir + QStringLiteral("/conversation-width-%1.png").arg(width));
    }
    // Copy takes the words as they were sent, without the break points.
    auto* wordItem = qobject_cast<StreamViewItemMessage*>(v.itemOf(ownWord));
    wordItem->textLabel()->setSelection(0, 40);
    EXPECT_EQ(wordItem->text(), QString::fromStdString(word.substr(0, wordItem->text().size())));
    EXPECT_FALSE(wordItem->text().contains(QChar(0x200b)));
}

TEST_F(StreamViewTest, EveryKindKeepsWithinTheViewAtEveryWidth)
{
    const std::string paragraph = "We could meet at the station at nine and take the first train to the lake, then "
                                  "walk along the shore until lunch; bring something warm.";
    const std::string longName = "Quarterly-report-of-the-northern-district-with-all-appendices-final-version.pdf";
    const std::string spacedName = "quarterly report of the northern district with all appendices final.pdf";
    const QDate today = QDate::currentDate();
    std::vector<Message*> all;
    all.push_back(add(MessageType::TEXT, MessageState::RECEIVED, atLocal(today.addDays(-1), 9, 0), paragraph));
    all.push_back(add(MessageType::TEXT, MessageState::DELIVERED, atLocal(today, 9, 1), paragraph));
    all.push_back(addFile(MessageType::FILE, MessageState::SEND, atLocal(today, 9, 2), longName, true));
    all.push_back(addFile(MessageType::FILE, MessageState::RECEIVED, atLocal(today, 9, 3), longName, false));
    all.push_back(addFile(MessageType::FILE, MessageState::SEND, atLocal(today, 9, 4), spacedName, true, paragraph));
    all.push_back(addFile(MessageType::FILE, MessageState::RECEIVED, atLocal(today, 9, 5), spacedName, false));
    all.push_back(addFile(MessageType::IMAGE, MessageState::SEND, atLocal(today, 9, 6), "p-" + longName, true));
    all.push_back(addFile(MessageType::IMAGE, MessageState::RECEIVED, atLocal(today, 9, 7), "p-" + longName, false));
    all.push_back(addFile(MessageType::IMAGE, MessageState::RECEIVED, atLocal(today, 9, 8), "q.jpg", false, paragraph));
    ContactData card;
    card.setFirstText("maximiliane-alexandra-konstantinopoulou*98765");
    card.getName().setText("Maximiliane Alexandra Konstantinopoulou-Vandenberghe");
    card.setPicture(jpeg(64, 64, QColor(200, 120, 40)));
    for (uint32_t state : {MessageState::RECEIVED, MessageState::DELIVERED}) {
        Message* fw = add(MessageType::CONTACT_FORWARD, state, atLocal(today, 9, 9), paragraph);
        fw->writeFieldBytes(MessageTag::CONTACT_DATA, card.toBytes());
        fw->store(true);
        all.push_back(fw);
    }
    all.push_back(add(MessageType::CONTACT_DATA, MessageState::DELIVERED, atLocal(today, 9, 10), ""));
    all.push_back(add(MessageType::CONTACT_DATA, MessageState::RECEIVED, atLocal(today, 9, 11), ""));
    all.push_back(add(MessageType::GROUP_DESCRIPTION, MessageState::RECEIVED, atLocal(today, 9, 12), ""));
    all.push_back(add(MessageType::USER_UPDATE_PROFILE, MessageState::DELIVERED, atLocal(today, 9, 13), ""));
    StreamViewFrame& v = view(460, 700);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    const QString outDir = qEnvironmentVariable("ORV_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(outDir);
    for (int width : {600, 460, 400, 350, 320, 300, 280, 520}) {
        SCOPED_TRACE(width);
        v.resize(width, 700);
        settle();
        const int view = v.viewport()->width();
        EXPECT_LE(v.widget()->width(), view);
        EXPECT_EQ(v.horizontalScrollBar()->maximum(), 0);
        QVBoxLayout* layout = v.contentLayout();
        for (int i = 0; i < layout->count(); ++i) {
            auto* item = qobject_cast<StreamViewItem*>(layout->itemAt(i)->widget());
            if (!item)
                continue;
            const std::string what = item->message()
                                         ? std::to_string(item->message()->getType()) + " of item " +
                                               std::to_string(item->message()->getItemId())
                                         : std::string("separator");
            const QMargins margins = layout->contentsMargins();
            EXPECT_LE(item->minimumSizeHint().width(), view - margins.left() - margins.right()) << what;
            const QRect inView(v.widget()->mapTo(v.viewport(), item->geometry().topLeft()), item->size());
            EXPECT_GE(inView.left(), 0) << what;
            EXPECT_LE(inView.right(), view - 1) << what;
            for (QWidget* part : item->findChildren<QWidget*>()) {
                if (!part->isVisible() || part->objectName().isEmpty())
                    continue;
                const QRect r(part->mapTo(v.viewport(), QPoint(0, 0)), part->size());
                EXPECT_LE(r.right(), view - 1) << part->objectName().toStdString() << " of " << what;
                // A text cut by its label's width or by the bubble around it
                // is not whole.
                auto* label = qobject_cast<QLabel*>(part);
                if (label && !label->text().isEmpty() && label->wordWrap() && label->textFormat() == Qt::PlainText) {
                    QTextDocument doc;
                    doc.setDocumentMargin(0);
                    doc.setDefaultFont(label->font());
                    doc.setPlainText(label->text());
                    // As the label wraps: at word boundaries only.
                    doc.setDefaultTextOption(QTextOption(Qt::AlignLeft));
                    doc.setTextWidth(label->contentsRect().width());
                    EXPECT_LE(doc.idealWidth(), label->contentsRect().width() + 1)
                        << part->objectName().toStdString() << " of " << what;
                    const QRect parent(part->parentWidget()->mapTo(v.viewport(), QPoint(0, 0)),
                                       part->parentWidget()->size());
                    EXPECT_LE(r.right(), parent.right()) << part->objectName().toStdString() << " of " << what;
                }
                if (label && !label->text().isEmpty() && !label->wordWrap()) {
                    const QRect parent(part->parentWidget()->mapTo(v.viewport(), QPoint(0, 0)),
                                       part->parentWidget()->size());
                    EXPECT_LE(r.right(), parent.right()) << part->objectName().toStdString() << " of " << what;
                    // A label that cuts its text with an ellipsis draws all of what it shows.
                    if (auto* elided = qobject_cast<ElidedLabel*>(label))
                        EXPECT_LE(elided->fontMetrics().horizontalAdvance(elided->elidedText()), elided->width())
                            << part->objectName().toStdString() << " of " << what;
                    else
                        EXPECT_LE(label->sizeHint().width(), label->width() + 1)
                            << part->objectName().toStdString() << " of " << what << ": "
                            << label->text().toStdString();
                }
            }
        }
        if (width == 600 || width == 280)
            v.grab().save(outDir + QStringLiteral("/conversation-kinds-width-%1.png").arg(width));
    }
}

TEST_F(StreamViewTest, BubbleWidthsAreMeasuredInTheLabelsOwnFont)
{
    Message* question =
        add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 9, 5), "Did you read this?");
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QLabel* label = qobject_cast<StreamViewItemMessage*>(v.itemOf(question))->textLabel();
    ASSERT_NE(label, nullptr);
    // The style sheet's 15-pixel Roboto, which the label is drawn with.
    EXPECT_EQ(label->font().pixelSize(), 15);
    QFont roboto(QStringLiteral("Roboto"));
    roboto.setPixelSize(15);
    roboto.setWeight(QFont::Normal);
    EXPECT_EQ(label->minimumWidth(), QFontMetrics(roboto).horizontalAdvance(QStringLiteral("Did you read this?")) + 32);
}

TEST_F(StreamViewTest, AConversationWithEveryKindRendersLegibly)
{
    const QDate today = QDate::currentDate();
    add(MessageType::TEXT, MessageState::READ, atLocal(today.addDays(-1), 18, 30),
        "Hello! Did you see https://example.org/page?a=1&b=2 yet? \xf0\x9f\x98\x80\xe2\x9d\xa4");
    add(MessageType::TEXT, MessageState::DELIVERED, atLocal(today.addDays(-1), 18, 31), "Yes \xf0\x9f\x91\x8d");
    addFile(MessageType::FILE, MessageState::RECEIVED, atLocal(today, 8, 0), "quarterly report.pdf", false,
            "the numbers");
    addFile(MessageType::IMAGE, MessageState::SEND, atLocal(today, 8, 5), "beach.jpg", true, "");
    ContactData card;
    card.setFirstText("bob*2002");
    card.getName().setText("Bob Builder");
    card.setPicture(jpeg(64, 64, QColor(200, 120, 40)));
    Message* fw = add(MessageType::CONTACT_FORWARD, MessageState::RECEIVED, atLocal(today, 9, 0), "meet Bob");
    fw->writeFieldBytes(MessageTag::CONTACT_DATA, card.toBytes());
    fw->store(true);
    add(MessageType::CONTACT_DATA, MessageState::RECEIVED, atLocal(today, 9, 1), "");
    add(MessageType::GROUP_DESCRIPTION, MessageState::RECEIVED, atLocal(today, 9, 2), "");
    add(99, MessageState::RECEIVED, atLocal(today, 9, 3), "");
    add(MessageType::TEXT, MessageState::QUEUED, atLocal(today, 9, 4),
        "A longer message that wraps over more than one line, "
        "with <markup> that must stay text & an ampersand.");
    StreamViewFrame& v = view(480, 1700);
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    EXPECT_EQ(shownMessages(), 9u);
    const QImage shot = v.grab().toImage();
    const QString outDir = qEnvironmentVariable("ORV_TEST_OUTPUT", QDir::tempPath());
    QDir().mkpath(outDir);
    EXPECT_TRUE(shot.save(outDir + QStringLiteral("/conversation.png")));
    // Every item has a size.
    QVBoxLayout* layout = v.contentLayout();
    for (int i = 0; i < layout->count(); ++i) {
        if (QWidget* w = layout->itemAt(i)->widget()) {
            EXPECT_GT(w->height(), 10) << w->metaObject()->className();
        }
    }
}

// Opens the item's common menu and picks the entry with that text once it shows.
void chooseFromMenu(QWidget* item, const QString& entry)
{
    QTimer::singleShot(0, [entry] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions()) {
            if (action->text() == entry) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), item->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(item, &event);
}

TEST_F(StreamViewTest, TheCommonMenuEditsCopiesForwardsAndDeletes)
{
    Message* m =
        add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 10, 0), "line one\nline two\n");
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    StreamViewItem* item = v.itemOf(m);
    ASSERT_NE(item, nullptr);
    QSignalSpy edits(&v, &StreamViewFrame::messageEdit);
    QSignalSpy forwards(&v, &StreamViewFrame::messageForward);
    QSignalSpy deletes(&v, &StreamViewFrame::messageDelete);
    chooseFromMenu(item, QStringLiteral("&Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("line one\nline two\n"));
    chooseFromMenu(item, QStringLiteral("&Edit"));
    chooseFromMenu(item, QStringLiteral("&Forward"));
    chooseFromMenu(item, QStringLiteral("&Delete"));
    ASSERT_EQ(edits.count(), 1);
    EXPECT_EQ(edits.at(0).at(0).value<Message*>(), m);
    EXPECT_EQ(forwards.count(), 1);
    ASSERT_EQ(deletes.count(), 1);
    // The main page removes the item from inside the item's own menu handling.
    QObject::connect(&v, &StreamViewFrame::messageDelete, &v, [&](Message* msg) { v.removeMessage(msg); });
    chooseFromMenu(item, QStringLiteral("&Delete"));
    EXPECT_EQ(v.itemOf(m), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // On a separator the message entries do nothing and copy copies nothing.
    StreamViewItemSeparator separator(QDate::currentDate());
    separator.show();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    chooseFromMenu(&separator, QStringLiteral("&Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), QString());
    QSignalSpy sepEdits(&separator, &StreamViewItem::messageEdit);
    chooseFromMenu(&separator, QStringLiteral("&Edit"));
    EXPECT_EQ(sepEdits.count(), 0);
}

TEST_F(StreamViewTest, TheStreamTabTakesNoDropsWithoutAConversation)
{
    StreamTab tab;
    EXPECT_TRUE(tab.acceptDrops());
    EXPECT_FALSE(tab.hasConversation());
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.txt"))});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&tab, &enter);
    EXPECT_FALSE(enter.isAccepted());
    EXPECT_FALSE(tab.attachDropped(&data));
}

TEST_F(StreamViewTest, APressOnAPresentFileStartsNoDragUntilThePointerMoves)
{
    Message* m = addFile(MessageType::FILE, MessageState::SEND, atLocal(QDate::currentDate(), 11, 0), "here.txt", true);
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    auto* file = qobject_cast<StreamViewItemFile*>(v.itemOf(m));
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(m->getTransferItem()->isFileAvailable(false));
    QSignalSpy clicks(&v, &StreamViewFrame::itemClicked);
    // A press and a release return at once, with one click and no drag loop.
    QTest::mousePress(file->form()->icon, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QTest::mouseRelease(file->form()->icon, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(clicks.count(), 1);
    // A right click on the icon does not count as a click.
    QTest::mousePress(file->form()->icon, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(clicks.count(), 1);
}

// What a nested loop of an item may deliver: the sidebar's selection moving
// to another conversation, which clears the view.
void openOther(StreamViewFrame& v, MessageStoreDB* store, Contact* other)
{
    v.openConversation(store, nullptr, other, nullptr, false);
}

TEST_F(StreamViewTest, AConversationChangedDuringAFileDragKeepsTheItemUntilTheDragEnds)
{
    Message* file =
        addFile(MessageType::FILE, MessageState::SEND, atLocal(QDate::currentDate(), 12, 0), "drag.txt", true);
    Message* image =
        addFile(MessageType::IMAGE, MessageState::SEND, atLocal(QDate::currentDate(), 12, 1), "drag.png", true);
    Contact* carol = makeContact("carol*3003", 30030, 50);
    for (Message* m : {file, image}) {
        SCOPED_TRACE(m->getType());
        StreamViewFrame& v = view();
        v.openConversation(&messages, nullptr, peer, nullptr, false);
        settle();
        QPointer<StreamViewItem> item = v.itemOf(m);
        ASSERT_FALSE(item.isNull());
        QWidget* area = m == file ? static_cast<QWidget*>(qobject_cast<StreamViewItemFile*>(item.data())->form()->icon)
                                  : qobject_cast<StreamViewItemImage*>(item.data())->form()->imageFrame;
        QPointer<QDrag> running;
        bool aliveInDrag = false;
        StreamViewItemTransfer::setDragRunnerForTest([&](QDrag& drag) {
            running = &drag;
            // The drop on another sidebar row opens that contact's conversation.
            openOther(v, &messages, carol);
            aliveInDrag = !item.isNull() && drag.source() == item.data() && v.itemOf(m) == nullptr;
            return drag.exec(Qt::CopyAction, Qt::CopyAction);
        });
        QTest::mousePress(area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        const QPoint far = area->mapTo(item.data(), QPoint(10, 10) + QPoint(40, 40));
        QMouseEvent move(QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(item.data(), &move);
        StreamViewItemTransfer::setDragRunnerForTest({});
        ASSERT_FALSE(running.isNull()) << "the drag started";
        EXPECT_TRUE(aliveInDrag) << "the item lives on, no longer shown, while its drag runs";
        EXPECT_FALSE(item.isNull()) << "deleted only once its handler has returned";
        EXPECT_EQ(running->parent(), nullptr) << "the drag belongs to the toolkit, not to the item";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(item.isNull());
        EXPECT_TRUE(running.isNull()) << "the toolkit deleted the drag";
        EXPECT_EQ(v.shownContact(), carol);
    }
}

TEST_F(StreamViewTest, AConversationChangedWhileAnItemsMenuIsOpenLeavesEveryChoiceHarmless)
{
    Message* text = add(MessageType::TEXT, MessageState::RECEIVED, atLocal(QDate::currentDate(), 13, 0), "menu");
    Message* present =
        addFile(MessageType::FILE, MessageState::SEND, atLocal(QDate::currentDate(), 13, 1), "here.txt", true);
    Message* missing =
        addFile(MessageType::IMAGE, MessageState::RECEIVED, atLocal(QDate::currentDate(), 13, 2), "gone.png", false);
    Contact* carol = makeContact("carol*3003", 30030, 50);
    struct Case {
        Message* message;
        bool fileMenu;
        const char* entry; // nullptr: Escape
    };
    const Case cases[] = {
        {text, false, "&Edit"},
        {text, false, "&Copy"},
        {text, false, "&Forward"},
        {text, false, "&Delete"},
        {text, false, nullptr},
        {present, false, "&Delete"},
        {present, true, "&Open File"},
        {present, true, "&Show File in Explorer"},
        {present, true, nullptr},
        {missing, true, "Start &Download"},
        {missing, true, "&Pause Download"},
        {missing, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.message->getType() << " " << c.fileMenu << " "
                                        << (c.entry ? c.entry : "Escape"));
        StreamViewFrame& v = view();
        v.openConversation(&messages, nullptr, peer, nullptr, false);
        settle();
        QPointer<StreamViewItem> item = v.itemOf(c.message);
        ASSERT_FALSE(item.isNull());
        QSignalSpy clicked(item.data(), &StreamViewItem::itemDoubleClicked);
        QSignalSpy shown(item.data(), &StreamViewItem::itemShow);
        QSignalSpy started(item.data(), &StreamViewItem::itemStartDownload);
        QSignalSpy paused(item.data(), &StreamViewItem::itemPauseDownload);
        QSignalSpy edited(item.data(), &StreamViewItem::messageEdit);
        QSignalSpy forwarded(item.data(), &StreamViewItem::messageForward);
        QSignalSpy deleted(item.data(), &StreamViewItem::messageDelete);
        QApplication::clipboard()->setText(QStringLiteral("before"));
        bool opened = false;
        const QString entry = c.entry ? QString::fromLatin1(c.entry) : QString();
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            opened = true;
            openOther(v, &messages, carol);
            if (entry.isEmpty()) {
                QTest::keyClick(menu, Qt::Key_Escape);
                return;
            }
            for (QAction* action : menu->actions()) {
                if (action->text() == entry) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return;
                }
            }
            ADD_FAILURE() << "no entry " << entry.toStdString();
            menu->close();
        });
        if (c.fileMenu) {
            if (auto* f = qobject_cast<StreamViewItemFile*>(item.data()))
                f->showContextMenu(QPoint(5, 5));
            else
                qobject_cast<StreamViewItemImage*>(item.data())->showContextMenu(QPoint(5, 5));
        } else {
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), item->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(item.data(), &event);
        }
        EXPECT_TRUE(opened);
        ASSERT_FALSE(item.isNull()) << "deleted only once its menu has returned";
        EXPECT_EQ(item->message(), nullptr);
        EXPECT_FALSE(item->isVisible());
        // The choice reaches nobody: the message is no longer shown.
        EXPECT_EQ(clicked.count() + shown.count() + started.count() + paused.count() + edited.count() +
                      forwarded.count() + deleted.count(),
                  0);
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(item.isNull());
        EXPECT_EQ(v.shownContact(), carol);
    }
}

TEST_F(StreamViewTest, AConversationChangedByWhatAClickOnAFileAskedLeavesThePressHarmless)
{
    // The main page asks whether to fetch a missing file again in a modal box,
    // inside the item's press; the selection may change meanwhile.
    Message* missing =
        addFile(MessageType::FILE, MessageState::RECEIVED, atLocal(QDate::currentDate(), 14, 0), "gone.txt", false);
    Message* present =
        addFile(MessageType::FILE, MessageState::SEND, atLocal(QDate::currentDate(), 14, 1), "here.txt", true);
    Contact* carol = makeContact("carol*3003", 30030, 50);
    for (Message* m : {missing, present}) {
        for (bool twice : {false, true}) {
            SCOPED_TRACE(testing::Message() << m->getItemId() << " double " << twice);
            StreamViewFrame& v = view();
            v.openConversation(&messages, nullptr, peer, nullptr, false);
            settle();
            QPointer<StreamViewItem> item = v.itemOf(m);
            ASSERT_FALSE(item.isNull());
            int reached = 0;
            auto change = [&](TransferItem*) {
                ++reached;
                openOther(v, &messages, carol);
            };
            QObject::connect(&v, twice ? &StreamViewFrame::itemDoubleClicked : &StreamViewFrame::itemClicked, &v,
                             change);
            QWidget* icon = qobject_cast<StreamViewItemFile*>(item.data())->form()->icon;
            if (twice)
                QTest::mouseDClick(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            else
                QTest::mousePress(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            EXPECT_EQ(reached, 1);
            ASSERT_FALSE(item.isNull());
            EXPECT_EQ(item->message(), nullptr);
            // No drag follows a press on an item that is no longer shown.
            QPointer<QDrag> running;
            StreamViewItemTransfer::setDragRunnerForTest([&](QDrag& drag) {
                running = &drag;
                return Qt::IgnoreAction;
            });
            QMouseEvent move(QEvent::MouseMove, icon->mapTo(item.data(), QPoint(60, 60)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(item.data(), &move);
            StreamViewItemTransfer::setDragRunnerForTest({});
            EXPECT_TRUE(running.isNull());
            QTest::mouseRelease(icon, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(item.isNull());
        }
    }
}

TEST_F(StreamViewTest, AConversationChangedByWhatAddingAForwardedContactAskedLeavesTheButtonHarmless)
{
    // Adding the card's contact may ask in a modal box, inside the button's click.
    ContactData card;
    card.setFirstText("dave*4004");
    Message* m = add(MessageType::CONTACT_FORWARD, MessageState::RECEIVED, atLocal(QDate::currentDate(), 14, 30), "");
    m->writeFieldBytes(MessageTag::CONTACT_DATA, card.toBytes());
    ASSERT_TRUE(messages.store(m, true));
    Contact* carol = makeContact("carol*3003", 30030, 50);
    StreamViewFrame& v = view();
    v.openConversation(&messages, nullptr, peer, nullptr, false);
    settle();
    QPointer<StreamViewItem> item = v.itemOf(m);
    auto* forward = qobject_cast<StreamViewItemContactForward*>(item.data());
    ASSERT_NE(forward, nullptr);
    int asked = 0;
    QObject::connect(&v, &StreamViewFrame::messageAction, &v, [&](Message*) {
        ++asked;
        openOther(v, &messages, carol);
    });
    QTest::mouseClick(forward->form()->buttonAddContact, Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    ASSERT_FALSE(item.isNull()) << "deleted only once the click has returned";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(item.isNull());
}

TEST_F(StreamViewTest, FileItemsShowTheNameTheFileWasStoredUnder)
{
    struct Case {
        uint32_t type;
        std::string sent;
        std::string stored; // empty: not yet downloaded
        QString shown;
    };
    const Case cases[] = {
        {MessageType::FILE, "sub/../../../escape4.txt", "", QStringLiteral("escape4.txt")},
        {MessageType::FILE, "\xe2\x80\xaetxt.exe", "", QStringLiteral("txt.exe")},
        {MessageType::FILE, "a\\b\\c.doc", "", QStringLiteral("c.doc")},
        {MessageType::FILE, "line\nbreak\x1b.txt", "", QStringLiteral("linebreak.txt")},
        {MessageType::FILE, "report.pdf", "Documents/report (1).pdf", QStringLiteral("report (1).pdf")},
        {MessageType::FILE, "../x.txt", "Documents/x.txt", QStringLiteral("x.txt")},
        {MessageType::IMAGE,
         "../../\xe2\x81\xa6"
         "cat.png",
         "", QStringLiteral("cat.png")},
    };
    StreamViewFrame& v = view();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        Message* m = addFile(c.type, MessageState::RECEIVED, atLocal(QDate::currentDate(), 15, 0), c.sent, false);
        TransferItem* item = m->getTransferItem();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->getFileName(), c.sent) << "the record keeps what the sender wrote";
        if (!c.stored.empty())
            item->setFileLocation(dir.file(c.stored));
        std::unique_ptr<StreamViewItem> shown(v.createItem(m));
        if (auto* f = qobject_cast<StreamViewItemFile*>(shown.get())) {
            EXPECT_EQ(f->form()->fileName->text(), c.shown);
            EXPECT_EQ(f->text(), c.shown) << "what Copy takes";
        } else {
            auto* i = qobject_cast<StreamViewItemImage*>(shown.get());
            ASSERT_NE(i, nullptr);
            EXPECT_EQ(i->form()->fileName->text(), c.shown);
        }
    }
}

} // namespace
