#include "composer/AttachItemFile.h"

#include "media/MediaUtil.h"

#include "ui_AttachItemFile.h"

#include <QFileInfo>
#include <QPixmap>

AttachItemFile::AttachItemFile(const QString& path, QWidget* parent)
    : QWidget(parent), mpUi(std::make_unique<Ui::AttachItemFile>()), mPath(path)
{
    mpUi->setupUi(this);
    QPixmap picture;
    std::vector<uint8_t> jpeg;
    if (imageFileToJpeg(path.toStdString(), jpeg, 512, 512, 50, true) &&
        picture.loadFromData(jpeg.data(), uint(jpeg.size()), "JPG"))
        mpUi->fileIcon->setPixmap(picture);
    else if (const QPixmap* icon = fileIconForExtension(path.toStdString()))
        mpUi->fileIcon->setPixmap(*icon);
    // A long name is cut with an ellipsis in a narrow window; the whole of it
    // is the tool tip.
    mpUi->fileName->setText(QFileInfo(path).fileName());
    mpUi->fileName->setToolTip(QFileInfo(path).fileName());
    connect(mpUi->fileRemove, &QPushButton::clicked, this, &AttachItemFile::removeFile);
}

AttachItemFile::~AttachItemFile() = default;

void AttachItemFile::removeFile()
{
    Q_EMIT signalRemoveFile(this);
}
