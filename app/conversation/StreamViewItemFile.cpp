#include "conversation/StreamViewItemFile.h"

#include "log/LogPrint.h"
#include "media/ElidedLabel.h"
#include "media/ImageLabel.h"
#include "media/MediaUtil.h"
#include "messages/Message.h"
#include "messages/TransferItem.h"
#include "transfer/TransferFileName.h"
#include "util/StringUtils.h"

#include "ui_StreamItemFile.h"
#include "ui_StreamItemImage.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDrag>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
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

namespace {

QString localFileUrlOf(TransferItem* item)
{
    return QUrl::fromLocalFile(QString::fromStdString(item->getFileLocation(true))).toString();
}

QString highlightSheet(bool on)
{
    return on ? QStringLiteral("background-color: #008cff;") : QStringLiteral(":hover {background-color: #80808080;}");
}

} // namespace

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

// The file item.

StreamViewItemFile::StreamViewItemFile(QWidget* parent) : StreamViewItemTransfer(parent)
{
}

StreamViewItemFile::~StreamViewItemFile() = default;

void StreamViewItemFile::setupContent(QWidget* pContent)
{
    mpUi = std::make_unique<Ui::StreamItemFile>();
    mpUi->setupUi(pContent);
    mpUi->download->setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy = mpUi->transferProgress->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    mpUi->transferProgress->setSizePolicy(policy);
    connect(mpUi->iconFrame, &QWidget::customContextMenuRequested, this, &StreamViewItemFile::showContextMenu);
}

QLabel* StreamViewItemFile::transferStatusLabel() const
{
    return mpUi->transferStatus;
}

QLabel* StreamViewItemFile::downloadLabel() const
{
    return mpUi->download;
}

QProgressBar* StreamViewItemFile::progressBar() const
{
    return mpUi->transferProgress;
}

void StreamViewItemFile::update(Message* pMessage)
{
    StreamViewItem::update(pMessage);
    setupFrame();
    if (!mpUi || !pMessage)
        return;
    const std::string text = pMessage->getText();
    if (!text.empty())
        mpUi->text->setText(messageHtml(QString::fromStdString(text)));
    else
        mpUi->text->hide();
    TransferItem* item = pMessage->getTransferItem();
    if (!item) {
        mpUi->fileSize->clear();
        showMissingTransfer(mpUi->fileName);
        return;
    }
    const QString name = shownFileName(item);
    showWrappedName(mpUi->fileName, name);
    fitLabelWidth(mpUi->fileName, name);
    mpUi->fileSize->setText(QString::fromStdString(formatByteSize(static_cast<int64_t>(item->getFileSize(false)))));
    std::string location = item->getFileLocation(true);
    if (location.empty())
        location = item->getFileName();
    if (const QPixmap* icon = fileIconForExtension(location))
        mpUi->icon->setPixmap(*icon);
    setHighlighted(false);
    updateProgress(0, 0);
}

void StreamViewItemFile::setHighlighted(bool bHighlighted)
{
    if (mpUi)
        mpUi->iconFrame->setStyleSheet(highlightSheet(bHighlighted));
}

QRect StreamViewItemFile::hitArea() const
{
    return QRect(mpUi->widgetFile->mapTo(this, QPoint(0, 0)), mpUi->icon->size());
}

void StreamViewItemFile::showContextMenu(const QPoint& pos)
{
    runMenu(mpUi->iconFrame, pos);
}

void StreamViewItemFile::startDrag()
{
    TransferItem* item = transferItem();
    auto* data = new QMimeData();
    data->setUrls({QUrl(localFileUrlOf(item))});
    QPixmap picture = mpUi->icon->pixmap(Qt::ReturnByValue);
    if (!picture.isNull()) {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(64, 127, 127, 127));
    }
    runDrag(data, picture, QPoint(mpUi->icon->width() / 2, mpUi->icon->height() / 2));
}

QString StreamViewItemFile::text()
{
    if (!mpUi)
        return StreamViewItem::text();
    if (!mpUi->text->selectedText().isEmpty())
        return mpUi->text->selectedText();
    if (!mpUi->fileName->selectedText().isEmpty())
        return mpUi->fileName->selectedText();
    QString result = mpUi->fileName->text();
    if (mpMessage) {
        const std::string text = mpMessage->getText();
        if (!text.empty())
            result += QStringLiteral("\n\n") + QString::fromStdString(text);
    }
    return result;
}

// The picture item.

StreamViewItemImage::StreamViewItemImage(QWidget* parent) : StreamViewItemTransfer(parent)
{
}

StreamViewItemImage::~StreamViewItemImage() = default;

void StreamViewItemImage::setupContent(QWidget* pContent)
{
    mpUi = std::make_unique<Ui::StreamItemImage>();
    mpUi->setupUi(pContent);
    mpUi->download->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(mpUi->imageFrame, &QWidget::customContextMenuRequested, this, &StreamViewItemImage::showContextMenu);
}

QLabel* StreamViewItemImage::transferStatusLabel() const
{
    return mpUi->transferStatus;
}

QLabel* StreamViewItemImage::downloadLabel() const
{
    return mpUi->download;
}

QProgressBar* StreamViewItemImage::progressBar() const
{
    return mpUi->transferProgress;
}

void StreamViewItemImage::update(Message* pMessage)
{
    StreamViewItem::update(pMessage);
    setupFrame();
    if (!mpUi || !pMessage)
        return;
    const std::string text = pMessage->getText();
    TransferItem* item = pMessage->getTransferItem();
    if (!text.empty()) {
        mpUi->text->setText(messageHtml(QString::fromStdString(text)));
        mpUi->fileName->hide();
    } else {
        mpUi->text->hide();
        if (item) {
            // A long name is cut with an ellipsis; the whole one shows on hover.
            mpUi->fileName->setText(shownFileName(item));
            mpUi->fileName->setToolTip(shownFileName(item));
        }
    }
    // The preview never changes: decode it once, not on every state change.
    if (!mPreviewShown) {
        mPreviewShown = true;
        std::vector<uint8_t> bytes;
        QImage preview;
        if (pMessage->getPreviewImage(bytes) && decodeImageBounded(bytes, "JPG", preview))
            mpUi->imagePreview->setImage(QPixmap::fromImage(preview), 1, 2.0f, 1.2f);
        else
            LogPrint::log("StreamViewItemImage: could not load image data!");
    }
    if (!item) {
        showMissingTransfer(mpUi->fileName);
        return;
    }
    setHighlighted(false);
    updateProgress(0, 0);
}

void StreamViewItemImage::setHighlighted(bool bHighlighted)
{
    if (mpUi)
        mpUi->imageFrame->setStyleSheet(highlightSheet(bHighlighted));
}

QRect StreamViewItemImage::hitArea() const
{
    return QRect(mpUi->contentImage->mapTo(this, QPoint(0, 0)), mpUi->imageFrame->size());
}

void StreamViewItemImage::showContextMenu(const QPoint& pos)
{
    runMenu(mpUi->imageFrame, pos);
}

void StreamViewItemImage::startDrag()
{
    TransferItem* item = transferItem();
    auto* data = new QMimeData();
    data->setUrls({QUrl(localFileUrlOf(item))});
    const QPixmap preview = mpUi->imagePreview->pixmap(Qt::ReturnByValue);
    data->setImageData(preview.toImage());
    QPixmap picture = preview.isNull() ? QPixmap() : preview.scaledToWidth(128, Qt::SmoothTransformation);
    if (!picture.isNull()) {
        QPainter painter(&picture);
        painter.fillRect(picture.rect(), QColor(127, 127, 127, 127));
    }
    runDrag(data, picture, QPoint(picture.width() / 2, picture.height() / 2));
}

QString StreamViewItemImage::text()
{
    if (mpUi && !mpUi->text->selectedText().isEmpty())
        return mpUi->text->selectedText();
    return StreamViewItem::text();
}
