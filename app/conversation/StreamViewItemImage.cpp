#include "conversation/StreamViewItemImage.h"

#include "log/LogPrint.h"
#include "media/ImageLabel.h"
#include "media/MediaUtil.h"
#include "messages/Message.h"
#include "messages/TransferItem.h"

#include "ui_StreamItemImage.h"

#include <QMimeData>
#include <QPainter>
#include <QUrl>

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
