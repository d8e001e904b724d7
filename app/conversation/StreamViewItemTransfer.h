#pragma once

#include "conversation/StreamViewItem.h"

#include <QPoint>

#include <functional>

class QDrag;
class QMimeData;
class QProgressBar;

// Shared behaviour of the file and picture items: the transfer state, the file
// menu, clicks and the drag of the file to other programs.
class StreamViewItemTransfer : public StreamViewItem {
    Q_OBJECT
public:
    explicit StreamViewItemTransfer(QWidget* parent = nullptr);

    void updateProgress(float fProgress, int iBytesPerSecond) override;
    void mouseEvent(QMouseEvent* pEvent) override;

    TransferItem* transferItem() const;
    // The menu's entries for the current file, in order (for tests and the menu).
    QStringList menuEntries() const;
    // The name a file item shows for its file.
    static QString shownFileName(const TransferItem* item);
    // Tests run the drag's loop themselves, since the offscreen platform has none.
    static void setDragRunnerForTest(std::function<Qt::DropAction(QDrag&)> runner);

protected:
    void mouseMoveEvent(QMouseEvent* pEvent) override;

    void runMenu(QWidget* frame, const QPoint& pos);
    QString kindText(const char* text) const;
    virtual void setHighlightedFrame(bool bHighlighted) = 0;
    // Where clicks and drags count, in the item's coordinates.
    virtual QRect hitArea() const = 0;
    virtual void startDrag() = 0;
    virtual QString openText() const = 0;
    virtual QString showText() const = 0;
    virtual QLabel* transferStatusLabel() const = 0;
    virtual QLabel* downloadLabel() const = 0;
    virtual QProgressBar* progressBar() const = 0;
    // Shown instead of name and state when the message's transfer record is
    // missing or broken.
    void showMissingTransfer(QLabel* nameLabel);
    void runDrag(QMimeData* data, const QPixmap& picture, const QPoint& hotSpot);
    static QString localFileUrlOf(TransferItem* item);
    static QString highlightSheet(bool on);

    QPoint mPressPos;
    bool mDragArmed = false;

private:
    static std::function<Qt::DropAction(QDrag&)> sDragRunner;
};
