#include "media/MediaUtil.h"

#include "log/LogPrint.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPixmap>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

namespace {

const std::map<std::string, FileCategory>& mimeMap()
{
    // A function-local static is complete before any thread's first lookup.
    static const std::map<std::string, FileCategory> kMap = {
        {"audio/mpeg", FILE_CATEGORY_AUDIO},
        {"audio/x-wav", FILE_CATEGORY_AUDIO},
        {"application/ogg", FILE_CATEGORY_AUDIO},
        {"image/jpeg", FILE_CATEGORY_IMAGE},
        {"image/png", FILE_CATEGORY_IMAGE},
        {"image/gif", FILE_CATEGORY_IMAGE},
        {"image/tiff", FILE_CATEGORY_IMAGE},
        {"image/bmp", FILE_CATEGORY_IMAGE},
        {"text/plain", FILE_CATEGORY_DOCUMENT},
        {"text/rtf", FILE_CATEGORY_DOCUMENT},
        {"text/richtext", FILE_CATEGORY_DOCUMENT},
        {"application/rtf", FILE_CATEGORY_DOCUMENT},
        {"application/x-rtf", FILE_CATEGORY_DOCUMENT},
        {"text/xml", FILE_CATEGORY_DOCUMENT},
        {"application/pdf", FILE_CATEGORY_DOCUMENT},
        {"application/msword", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.template", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.ms-word.document.macroEnabled.12", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.ms-word.template.macroEnabled.12", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.oasis.opendocument.text", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.template", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.openxmlformats-officedocument.presentationml.template", FILE_CATEGORY_DOCUMENT},
        {"application/vnd.openxmlformats-officedocument.presentationml.slideshow", FILE_CATEGORY_DOCUMENT},
        {"video/mpeg", FILE_CATEGORY_VIDEO},
        {"video/mp4", FILE_CATEGORY_VIDEO},
        {"video/x-msvideo", FILE_CATEGORY_VIDEO},
        {"video/msvideo", FILE_CATEGORY_VIDEO},
        {"video/avi", FILE_CATEGORY_VIDEO},
        {"video/webm", FILE_CATEGORY_VIDEO},
        {"video/x-ms-asf", FILE_CATEGORY_VIDEO},
        {"video/quicktime", FILE_CATEGORY_VIDEO},
    };
    return kMap;
}

QMimeDatabase& mimeDatabase()
{
    static QMimeDatabase db;
    return db;
}

// Never destroyed: the pixmaps live as long as the process, and must not be
// freed after the application object is gone.
std::map<std::string, QPixmap*>& iconCache()
{
    static auto* cache = new std::map<std::string, QPixmap*>();
    return *cache;
}

QFileIconProvider* gIconProvider = nullptr;

} // namespace

std::string mimeTypeOfFile(const std::string& fileName)
{
    return mimeDatabase()
        .mimeTypeForFile(QString::fromUtf8(fileName.c_str()), QMimeDatabase::MatchDefault)
        .name()
        .toUtf8()
        .toStdString();
}

FileCategory mimeCategory(const std::string& mimeType)
{
    const auto& map = mimeMap();
    auto it = map.find(mimeType);
    return it == map.end() ? FILE_CATEGORY_OTHER : it->second;
}

bool isImageFile(const std::string& path)
{
    const std::string type = mimeTypeOfFile(path);
    return type == "image/jpeg" || type == "image/png" || type == "image/gif" || type == "image/bmp" ||
           type == "image/x-portable-bitmap";
}

const QPixmap* fileIconForExtension(const std::string& fileName)
{
    const size_t dot = fileName.rfind('.');
    const std::string extension = dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
    auto& cache = iconCache();
    auto it = cache.find(extension);
    if (it != cache.end())
        return it->second;

    if (!gIconProvider)
        gIconProvider = new QFileIconProvider();
    QIcon icon =
        extension.empty()
            ? gIconProvider->icon(QFileIconProvider::File)
            : gIconProvider->icon(QFileInfo(
                  QDir(QDir::tempPath()).filePath(QStringLiteral("file.") + QString::fromUtf8(extension.c_str()))));
    QPixmap pixmap = icon.pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off);
    // Without a desktop icon theme (a headless display) the provider gives null
    // icons; the program's own file icon stands in.
    if (pixmap.isNull())
        pixmap = gIconProvider->icon(QFileIconProvider::File).pixmap(QSize(48, 48), QIcon::Normal, QIcon::Off);
    if (pixmap.isNull())
        pixmap = QPixmap(QStringLiteral(":/images/icon_file_default.png"));
    if (!pixmap.isNull() && pixmap.size() != QSize(48, 48))
        pixmap = pixmap.scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap* stored = new QPixmap(pixmap);
    cache[extension] = stored;
    return stored;
}

bool scaleImageToJpeg(QImage& image, std::vector<uint8_t>& out, int width, int height, int quality, bool crop)
{
    if (crop) {
        // The middle part that covering the box would show, cut first and only
        // then scaled: covering first makes a 2000 x 1 picture 1,024,000 x 512.
        const QRect part = coveredPart(image.size(), QSize(width, height));
        if (part.isEmpty() || width <= 0 || height <= 0)
            image = QImage();
        else
            image = image.copy(part).scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (image.width() > image.height()) {
        image = image.scaledToWidth(width, Qt::SmoothTransformation);
    } else {
        image = image.scaledToHeight(height, Qt::SmoothTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    out.resize(static_cast<size_t>(bytes.size()));
    if (!bytes.isEmpty())
        std::copy(bytes.constBegin(), bytes.constEnd(), out.begin());
    return true;
}

QRect coveredPart(const QSize& size, const QSize& box)
{
    if (size.isEmpty() || box.isEmpty())
        return QRect();
    // The largest rectangle of the box's shape inside the picture, at least a
    // pixel each way.
    const QSize part = box.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)).boundedTo(size);
    return QRect((size.width() - part.width()) / 2, (size.height() - part.height()) / 2, part.width(), part.height());
}

bool imageSizeWithinBounds(const QSize& size, const ImageBounds& bounds)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= bounds.maxSide && size.height() <= bounds.maxSide &&
           static_cast<qint64>(size.width()) * size.height() <= bounds.maxPixels;
}

bool readImageBounded(QImageReader& reader, QImage& image, const ImageBounds& bounds)
{
    if (bounds.autoTransform)
        reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() ? !imageSizeWithinBounds(size, bounds) : bounds.sizeRequired) {
        if (bounds.logName)
            LogPrint::log("%s refused, size %i x %i", bounds.logName, size.width(), size.height());
        return false;
    }
    const qint64 pixels = static_cast<qint64>(size.width()) * size.height();
    if (size.isValid() && bounds.scaledPixels > 0 && pixels > bounds.scaledPixels) {
        const double f = std::sqrt(double(bounds.scaledPixels) / double(pixels));
        reader.setScaledSize(QSize(std::max(1, int(size.width() * f)), std::max(1, int(size.height() * f))));
    }
    QImage decoded;
    if (!reader.read(&decoded) || decoded.isNull()) {
        if (bounds.logName)
            LogPrint::log("%s does not decode: %s", bounds.logName, reader.errorString().toStdString());
        return false;
    }
    image = decoded;
    return true;
}

bool decodeImageBounded(const std::vector<uint8_t>& data, const char* format, QImage& image, const ImageBounds& bounds)
{
    if (data.empty())
        return false;
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    if (format)
        reader.setDecideFormatFromContent(false);
    return readImageBounded(reader, image, bounds);
}

bool loadImageFileBounded(const QString& path, QImage& image, const ImageBounds& bounds)
{
    QImageReader reader(path);
    return readImageBounded(reader, image, bounds);
}

bool imageFileToJpeg(const std::string& path, std::vector<uint8_t>& out, int width, int height, int quality, bool crop)
{
    if (!isImageFile(path))
        return false;
    QImageReader reader(QString::fromUtf8(path.c_str()));
    const QSize size = reader.size();
    if (imageSizeWithinBounds(size)) {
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
    if (!readImageBounded(reader, image))
        return false;
    std::vector<uint8_t> jpeg;
    scaleImageToJpeg(image, jpeg, width, height, quality, crop);
    if (jpeg.empty())
        return false;
    out.swap(jpeg);
    return true;
}
