#pragma once

#include <QWidget>

#include <memory>

class Message;
class TransferItem;
class QContextMenuEvent;
class QLabel;
class QMouseEvent;
class QFrame;
class QFontMetrics;

namespace Ui {
class StreamFromItem;
class StreamGroupItem;
class StreamToItem;
} // namespace Ui

// Base of every widget of the conversation view: the header form (bubble,
// time, state icon, sender of a group message), the common item menu and the
// conversion of message text to the rich text labels show.
class StreamViewItem : public QWidget {
    Q_OBJECT
public:
    explicit StreamViewItem(QWidget* parent = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~StreamViewItem() override;

    virtual void update(Message* pMessage);
    virtual void updateProgress(float fProgress, int iBytesPerSecond);
    virtual void mouseEvent(QMouseEvent* pEvent);
    virtual QString text();
    virtual void setupContent(QWidget* pContent);
    virtual void updateStatus();
    virtual void updateTransferIcon(int iState, QLabel* pStatusIcon, QLabel* pDownloadIcon);

    Message* message() const { return mpMessage; }
    void setupFrame();
    void showTime(QLabel* pLabel);

    static QString toDisplayHtml(const QString& text);
    static QString linkUrls(const QString& html);
    static QString insertEmoticonImages(const QString& html);
    // The three conversions in their order: what a rich-text label of message
    // text shows. A peer's text may be of any length: what is shown of it is
    // bounded (see shownText), and so are the pictures in it.
    static QString messageHtml(const QString& text);
    static constexpr int kMaxShownChars = 2000;
    static constexpr int kMaxShownLines = 60;
    static constexpr int kMaxPictures = 64;
    // The part of a text an item shows: whole when short, else cut at a
    // character boundary with an ellipsis. "Copy" still takes the whole text.
    static QString shownText(const QString& text);
    static void fitLabelWidth(QLabel* pLabel, const QString& text);
    // Rich text whose runs without a break point that are wider than `width`
    // in `metrics` may break anywhere (a zero-width space after each
    // character); tags and entities stay whole.
    static QString breakLongRuns(const QString& html, const QFontMetrics& metrics, int width);
    // Shows message text in a kind's text label: converted, with long runs
    // breakable at the label's width; fitToWidth breaks them again when the
    // label gets narrower.
    static void showMessageText(QLabel* pLabel, const QString& text);

    // Keeps the item within `width` pixels: the text label and the sender's
    // name give up what the item needs beyond it (the text wraps, the name
    // is cut with an ellipsis), down to a floor.
    void fitToWidth(int width);
    void refreshSizes();
    // Shows plain text (a file's name) in a wrapped label that fitToWidth
    // keeps within its frame: runs without a break point may break anywhere.
    static void showWrappedName(QLabel* pLabel, const QString& text);
    static constexpr int kNarrowestLabel = 40;

    // The frame a kind's content sits in, once the header form is built.
    QWidget* contentFrame() const { return mpContentFrame; }
    QLabel* statusLabel() const { return mpStatus; }
    QLabel* timeLabel() const { return mpTime; }
    QLabel* senderLabel() const;
    QLabel* avatarLabel() const;

    // The view lets go of the item: from now on it shows no message. It is
    // deleted at once (or at the next turn of the event loop when not now),
    // but never while a menu, drag or modal box reached from its own handlers
    // still runs: then once that handler has returned.
    void discard(bool now);

    // An item the view let go of may show another message in its place when
    // nothing of its own would show through: built for the same header form
    // and colours, never narrowed, and not inside a handler of its own.
    bool canShowInstead(Message* pMessage) const;
    // Forgets the message shown and every size worked out for it; the next
    // update shows its message as in a new item.
    virtual void forgetShown();
    // Every size cached within the item is stale: worked out anew when asked.
    void forgetSizes();

Q_SIGNALS:
    void itemClicked(TransferItem* pItem);
    void itemDoubleClicked(TransferItem* pItem);
    void itemShow(TransferItem* pItem);
    void itemStartDownload(TransferItem* pItem);
    void itemPauseDownload(TransferItem* pItem);
    void messageDelete(Message* pMessage);
    void messageAction(Message* pMessage);
    void messageEdit(Message* pMessage);
    void messageForward(Message* pMessage);

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void contextMenuEvent(QContextMenuEvent* pEvent) override;

    // Held by every handler that may run a nested event loop, so that what the
    // loop delivers cannot delete the item under it (see discard).
    class LoopGuard {
    public:
        explicit LoopGuard(StreamViewItem* item);
        ~LoopGuard();
        LoopGuard(const LoopGuard&) = delete;
        LoopGuard& operator=(const LoopGuard&) = delete;

    private:
        StreamViewItem* mpItem;
    };

    Message* mpMessage = nullptr;
    bool mFrameReady = false;
    // The time is shown again for the next message (see forgetShown).
    bool mTimeStale = false;

private:
    void fitLabels(int width);
    void fitWrappedNames(int width);

    int mNestedLoops = 0;
    bool mDiscarded = false;
    std::unique_ptr<Ui::StreamFromItem> mpFromUi;
    std::unique_ptr<Ui::StreamGroupItem> mpGroupUi;
    std::unique_ptr<Ui::StreamToItem> mpToUi;
    QWidget* mpContentFrame = nullptr;
    QLabel* mpStatus = nullptr;
    QLabel* mpTime = nullptr;
    int mShownState = -1;
};
