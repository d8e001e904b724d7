#pragma once

#include <QDate>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <vector>

class Contact;
class Device;
class Group;
class Message;
class MessageStore;
class MessageStoreDB;
class StreamViewItem;
class TransferItem;
class QSpacerItem;
class QVBoxLayout;

// The column the items sit in. It paints its whole background itself (the
// style sheet's), so the toolkit may scroll it by moving pixels: a message
// arriving at the bottom then paints only itself, not every item in sight.
class StreamViewContent : public QWidget {
    Q_OBJECT
public:
    explicit StreamViewContent(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};

// One conversation as a column of items, oldest at the top, read from the
// message store a page at a time as the user scrolls up.
class StreamViewFrame : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kPageSize = 30;
    static constexpr int kLoadDistance = 300;
    // Items more than this many view heights above the view are dropped as
    // messages arrive, and read again as pages when the user scrolls back.
    static constexpr int kKeptPagesAbove = 4;
    // What one turn of the event loop spends on arriving messages: at least
    // this many items, then up to this many milliseconds.
    static constexpr int kItemsPerTurn = 8;
    static constexpr int kTurnBudgetMs = 6;

    explicit StreamViewFrame(QWidget* parent = nullptr);
    ~StreamViewFrame() override;

    void openConversation(MessageStoreDB* pStore, Group* pGroup, Contact* pContact, Device* pDevice, bool bForce);
    // The process-wide store as the main page has it; only the database store
    // has pages, any other shows an empty conversation.
    void openConversation(MessageStore* pStore, Group* pGroup, Contact* pContact, Device* pDevice, bool bForce);
    Group* shownGroup() const { return mpGroup; }
    Contact* shownContact() const { return mpContact; }
    Device* shownDevice() const { return mpDevice; }
    void addMessage(Message* pMessage);
    void updateItem(Message* pMessage);
    void updateProgress(TransferItem* pItem, float fProgress, int iBytesPerSecond);
    void removeMessage(Message* pMessage);
    void clear();
    StreamViewItem* createItem(Message* pMessage);

    // For tests and the main page.
    StreamViewItem* itemOf(Message* pMessage) const;
    size_t itemCount() const { return mItems.size(); }
    bool isComplete() const { return mComplete; }
    QVBoxLayout* contentLayout() const;

Q_SIGNALS:
    void itemClicked(TransferItem* pItem);
    void itemDoubleClicked(TransferItem* pItem);
    void itemShow(TransferItem* pItem);
    void itemStartDownload(TransferItem* pItem);
    void itemPauseDownload(TransferItem* pItem);
    void messageDelete(Message* pMessage);
    void messageEdit(Message* pMessage);
    void messageForward(Message* pMessage);
    void messageAction(Message* pMessage);

public Q_SLOTS:
    void scrollRangeChanged(int min, int max);
    void scrollPositionChanged(int value);

protected:
    bool event(QEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    // The factory; an item made inside the content widget takes the content's
    // style once, instead of being restyled when the layout adopts it.
    StreamViewItem* makeItem(Message* pMessage, QWidget* parent);
    StreamViewItem* makeSeparator(const QDate& date, QWidget* parent);

    // The store call of the conversation shown: the one place that knows how
    // pages are addressed. The newest page first, then each page after the
    // oldest message shown.
    bool loadFromStore(std::vector<Message*>& list);
    // The next older page after what is shown; false when the conversation has
    // no older messages beyond it.
    bool readOlderPage(std::vector<Message*>& page);
    void insertPage(const std::vector<Message*>& page, bool complete);
    void readNextPage();
    void insertAtTop(const std::vector<QWidget*>& widgets);
    // Keeps reading while the content does not fill the view, since without a
    // scroll bar no scrolling can ask for the next page.
    void fillView();
    bool contentFillsView();
    void dropFarAbove();
    int itemWidth() const;
    void fitItemsToWidth();

    std::map<Message*, StreamViewItem*> mItems;
    QSpacerItem* mStretch = nullptr;
    QDate mLastDate;
    int mLastScrollMax = 0;
    MessageStoreDB* mpStore = nullptr;
    Group* mpGroup = nullptr;
    Contact* mpContact = nullptr;
    Device* mpDevice = nullptr;
    // Set once the oldest message of the conversation is shown.
    bool mComplete = false;
    // The oldest message shown (create time, row id): the next page follows it.
    bool mHaveOldest = false;
    uint64_t mOldestTime = 0;
    int64_t mOldestRow = 0;
    bool mReading = false;
    // Set while the column is laid out after items above the view were dropped.
    bool mDropping = false;
    // A resize of the content to the column's new height is on its way; the
    // messages added meanwhile are shown once the view has scrolled to them.
    bool mResizePosted = false;
    std::vector<QPointer<StreamViewItem>> mArriving;
    // Text items dropped above the view, hidden, to show arriving messages
    // instead of building new ones.
    std::vector<QPointer<StreamViewItem>> mSpare;
    static constexpr size_t kSpareItems = 2 * kPageSize;
    StreamViewItem* takeSpare(Message* pMessage, QWidget* parent);
    void dropSpares();
    void showArrived();
    // Arrived beyond what one turn of the event loop takes, in their order.
    std::deque<Message*> mWaiting;
    bool mWaitingPosted = false;
    int mTurnItems = 0;
    QElapsedTimer mTurnTime;
    bool mAppending = false;
    bool turnSpent() const;
    void startTurn();
    void addWaiting();
    void postWaiting();
    void appendItem(Message* pMessage);
    // The width the items were last fitted to; 0 before the view is shown.
    int mFittedWidth = 0;
    // The conversation marked shown in the store, so that trimming its cache
    // keeps the records our items point at.
    void markShown(bool shown);
    MessageStore* mpShownStore = nullptr;
    uint32_t mShownRange = 0;
    uint64_t mShownPeer = 0;
};
