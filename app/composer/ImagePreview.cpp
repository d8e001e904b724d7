#include "composer/ImagePreview.h"

#include "media/MediaUtil.h"

#include <QImage>
#include <QImageReader>

bool imageFilePreviewJpeg(const QString& path, int width, int height, int quality, bool crop, std::vector<uint8_t>& out)
{
    if (!isImageFile(path.toStdString()))
        return false;
    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.isValid()) {
        if (size.width() <= 0 || size.height() <= 0 || !imageSizeWithinBounds(size))
            return false;
        QSize source = size;
        QSize target;
        if (crop) {
            // Only the part the box keeps is decoded, so the size stays that of
            // the box whatever the picture's shape.
            const QRect part = coveredPart(size, QSize(width, height));
            if (part.isEmpty())
                return false;
            reader.setClipRect(part);
            source = part.size();
            target = QSize(width, height);
        } else if (size.width() > size.height()) {
            target = size.scaled(width, INT_MAX / 2, Qt::KeepAspectRatio);
        } else {
            target = size.scaled(INT_MAX / 2, height, Qt::KeepAspectRatio);
        }
        // Only ever decode smaller; enlarging is left to the scaling below.
        if (target.width() < source.width() && target.height() < source.height())
            reader.setScaledSize(target);
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return false;
    std::vector<uint8_t> jpeg;
    scaleImageToJpeg(image, jpeg, width, height, quality, crop);
    if (jpeg.empty())
        return false;
    out.swap(jpeg);
    return true;
}
