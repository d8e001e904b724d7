#include "conversation/StreamViewItemTransfer.h"

#include "media/ElidedLabel.h"
#include "messages/Message.h"
#include "messages/TransferItem.h"
#include "transfer/TransferFileName.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QUrl>

StreamViewItemTransfer::StreamViewItemTransfer(QWidget* parent) : StreamViewItem(parent)
{
}

// Translated in the context of the item's own class.
QString StreamViewItemTransfer::kindText(const char* text) const
{
    return QCoreApplication::translate(metaObject()->className(), text);
}

TransferItem* StreamViewItemTransfer::transferItem() const
{
    return mpMessage ? mpMessage->getTransferItem() : nullptr;
}

void StreamViewItemTransfer::updateProgress(float fProgress, int)
{
    TransferItem* item = transferItem();
    if (!item)
        return;
    const int state = item->getState();
    updateTransferIcon(state, transferStatusLabel(), downloadLabel());
    if (state == TransferState::SEND_ACTIVE || state == TransferState::RECV_ACTIVE) {
        progressBar()->setValue(static_cast<int>(fProgress * 1000.0f));
        progressBar()->show();
    } else {
        progressBar()->hide();
    }
}

void StreamViewItemTransfer::showMissingTransfer(QLabel* nameLabel)
{
    const QString missing = kindText(QT_TRANSLATE_NOOP("StreamViewItemFile", "File not available"));
    if (auto* elided = qobject_cast<ElidedLabel*>(nameLabel))
        elided->setText(missing);
    else
        nameLabel->setText(missing);
    nameLabel->show();
    transferStatusLabel()->hide();
    downloadLabel()->hide();
    progressBar()->hide();
}

void StreamViewItemTransfer::mouseEvent(QMouseEvent* pEvent)
{
    const QEvent::Type type = pEvent->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return;
    if (type == QEvent::MouseButtonRelease) {
        mDragArmed = false;
        return;
    }
    TransferItem* item = transferItem();
    if (!item || pEvent->button() != Qt::LeftButton || !hitArea().contains(pEvent->pos()))
        return;
    if (type == QEvent::MouseButtonDblClick) {
        mDragArmed = false;
        Q_EMIT itemDoubleClicked(item);
        return;
    }
    Q_EMIT itemClicked(item);
    // What the click led to (the box about a missing file) may have changed
    // the conversation: take the record again.
    item = transferItem();
    // The drag starts once the pointer has moved far enough: starting it on the
    // press would hold the pointer until release and swallow double clicks.
    mDragArmed = item && item->isFileAvailable(false);
    mPressPos = pEvent->pos();
}

void StreamViewItemTransfer::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (!mDragArmed || !(pEvent->buttons() & Qt::LeftButton))
        return;
    if ((pEvent->pos() - mPressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    mDragArmed = false;
    TransferItem* item = transferItem();
    if (!item || !item->isFileAvailable(false))
        return;
    // A drop on a sidebar row opens another conversation while the drag runs.
    LoopGuard guard(this);
    startDrag();
}

QStringList StreamViewItemTransfer::menuEntries() const
{
    TransferItem* item = transferItem();
    if (!item)
        return QStringList();
    if (item->isFileAvailable(false))
        return {openText(), showText()};
    return {kindText(QT_TRANSLATE_NOOP("StreamViewItemFile", "Start &Download")),
            kindText(QT_TRANSLATE_NOOP("StreamViewItemFile", "&Pause Download"))};
}

void StreamViewItemTransfer::runMenu(QWidget* frame, const QPoint& pos)
{
    TransferItem* item = transferItem();
    if (!item)
        return;
    LoopGuard guard(this);
    QMenu menu;
    QAction* open = nullptr;
    QAction* show = nullptr;
    QAction* start = nullptr;
    QAction* pause = nullptr;
    if (item->isFileAvailable(false)) {
        open = menu.addAction(openText());
        show = menu.addAction(showText());
    } else {
        start = menu.addAction(kindText(QT_TRANSLATE_NOOP("StreamViewItemFile", "Start &Download")));
        pause = menu.addAction(kindText(QT_TRANSLATE_NOOP("StreamViewItemFile", "&Pause Download")));
    }
    setHighlightedFrame(true);
    QAction* chosen = menu.exec(frame->mapToGlobal(pos));
    setHighlightedFrame(false);
    // The record may have changed, or the view let go of the item, while the
    // menu ran; take it again.
    item = transferItem();
    if (!chosen || !item)
        return;
    if (chosen == open)
        Q_EMIT itemDoubleClicked(item);
    else if (chosen == show)
        Q_EMIT itemShow(item);
    else if (chosen == start)
        Q_EMIT itemStartDownload(item);
    else if (chosen == pause)
        Q_EMIT itemPauseDownload(item);
}

QString StreamViewItemTransfer::localFileUrlOf(TransferItem* item)
{
    return QUrl::fromLocalFile(QString::fromStdString(item->getFileLocation(true))).toString();
}

QString StreamViewItemTransfer::highlightSheet(bool on)
{
    return on ? QStringLiteral("background-color: #008cff;") : QStringLiteral(":hover {background-color: #80808080;}");
}

std::function<Qt::DropAction(QDrag&)> StreamViewItemTransfer::sDragRunner;

void StreamViewItemTransfer::setDragRunnerForTest(std::function<Qt::DropAction(QDrag&)> runner)
{
    sDragRunner = std::move(runner);
}

void StreamViewItemTransfer::runDrag(QMimeData* data, const QPixmap& picture, const QPoint& hotSpot)
{
    // The item is the drag's source (a drop on the conversation itself is told
    // apart by it) but not its parent: the toolkit deletes the drag when the
    // platform is done with it, which may be after the drop has changed the
    // conversation.
    auto* drag = new QDrag(this);
    drag->setParent(nullptr);
    drag->setMimeData(data);
    drag->setPixmap(picture);
    drag->setHotSpot(hotSpot);
    if (sDragRunner)
        sDragRunner(*drag);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
}

QString StreamViewItemTransfer::shownFileName(const TransferItem* item)
{
    // The name the file was stored under, not what the sender wrote: no folder
    // parts, no control or bidirectional characters that make "txt.exe" read
    // "exe.txt".
    std::string name = item->getFileName();
    if (item->isInbound()) {
        const std::string location = item->getFileLocation(true);
        if (!location.empty())
            name = location;
    }
    return QString::fromStdString(TransferFileName::safeBaseName(name));
}
