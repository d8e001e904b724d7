#include "conversation/StreamViewItemFile.h"

#include "media/MediaUtil.h"
#include "messages/Message.h"
#include "messages/TransferItem.h"
#include "util/StringUtils.h"

#include "ui_StreamItemFile.h"

#include <QMimeData>
#include <QPainter>
#include <QUrl>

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
