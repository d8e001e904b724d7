#pragma once

#include "conversation/StreamViewItem.h"

#include <QPoint>

#include <functional>

namespace Ui {
class StreamItemFile;
class StreamItemImage;
} // namespace Ui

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

    QPoint mPressPos;
    bool mDragArmed = false;

private:
    static std::function<Qt::DropAction(QDrag&)> sDragRunner;
};

class StreamViewItemFile : public StreamViewItemTransfer {
    Q_OBJECT
public:
    explicit StreamViewItemFile(QWidget* parent = nullptr);
    ~StreamViewItemFile() override;

    void update(Message* pMessage) override;
    QString text() override;
    void setupContent(QWidget* pContent) override;
    void setHighlighted(bool bHighlighted);

    Ui::StreamItemFile* form() const { return mpUi.get(); }

public Q_SLOTS:
    void showContextMenu(const QPoint& pos);

protected:
    void setHighlightedFrame(bool bHighlighted) override { setHighlighted(bHighlighted); }
    QRect hitArea() const override;
    void startDrag() override;
    QString openText() const override { return tr("&Open File"); }
    QString showText() const override { return tr("&Show File in Explorer"); }
    QLabel* transferStatusLabel() const override;
    QLabel* downloadLabel() const override;
    QProgressBar* progressBar() const override;

private:
    std::unique_ptr<Ui::StreamItemFile> mpUi;
};

class StreamViewItemImage : public StreamViewItemTransfer {
    Q_OBJECT
public:
    explicit StreamViewItemImage(QWidget* parent = nullptr);
    ~StreamViewItemImage() override;

    void update(Message* pMessage) override;
    QString text() override;
    void setupContent(QWidget* pContent) override;
    void setHighlighted(bool bHighlighted);

    Ui::StreamItemImage* form() const { return mpUi.get(); }

public Q_SLOTS:
    void showContextMenu(const QPoint& pos);

protected:
    void setHighlightedFrame(bool bHighlighted) override { setHighlighted(bHighlighted); }
    QRect hitArea() const override;
    void startDrag() override;
    QString openText() const override { return tr("&Open Image"); }
    QString showText() const override { return tr("&Show Image in Explorer"); }
    QLabel* transferStatusLabel() const override;
    QLabel* downloadLabel() const override;
    QProgressBar* progressBar() const override;

private:
    std::unique_ptr<Ui::StreamItemImage> mpUi;
    bool mPreviewShown = false;
};
