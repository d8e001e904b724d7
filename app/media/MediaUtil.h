#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class QImageReader;
class QPixmap;

enum FileCategory : int {
    FILE_CATEGORY_OTHER = 0,
    FILE_CATEGORY_IMAGE = 1,
    FILE_CATEGORY_VIDEO = 2,
    FILE_CATEGORY_AUDIO = 3,
    FILE_CATEGORY_DOCUMENT = 4,
};

// The MIME type name of a file: an existing file is also examined by content, a
// name that does not exist is matched by its extension. Safe on any thread.
std::string mimeTypeOfFile(const std::string& fileName);
// The category of an exact MIME type name; 0 for every type not in the map.
FileCategory mimeCategory(const std::string& mimeType);
bool isImageFile(const std::string& path);

// The 48 x 48 icon of a file's type, looked up once per extension and kept for
// the life of the process; callers never free it. GUI thread only.
const QPixmap* fileIconForExtension(const std::string& fileName);

// The middle part of a picture of that size that scaling it to cover the box
// and cutting it to the box would keep, in the picture's own pixels.
QRect coveredPart(const QSize& size, const QSize& box);
// Scales the picture in place (covering the box and cut to its middle with crop,
// else fitted to its width or height) and writes it as JPEG into out.
bool scaleImageToJpeg(QImage& image, std::vector<uint8_t>& out, int width, int height, int quality, bool crop);
// The same for a picture file, decoded at about the box's size rather than
// whole: a camera picture must not cost its full size in memory and time on
// the GUI thread. False, with out untouched, when the file is no picture,
// claims a size beyond the bounds below or does not decode.
bool imageFileToJpeg(const std::string& path, std::vector<uint8_t>& out, int width, int height, int quality, bool crop);

// Pictures from files and peers are decoded only when their header claims a
// size within bounds, so a hostile header cannot make us allocate gigabytes.
struct ImageBounds {
    int maxSide;
    qint64 maxPixels;
    // A picture whose header tells no size is refused too.
    bool sizeRequired = false;
    // Larger pictures are read scaled down to about this many pixels (0: never).
    qint64 scaledPixels = 0;
    // The orientation stored in the file is applied.
    bool autoTransform = false;
    // Refusals and failures are logged with this prefix, "Class: what" (null:
    // not logged).
    const char* logName = nullptr;
};
// The same bounds with their refusals logged under that prefix.
constexpr ImageBounds logged(ImageBounds bounds, const char* logName)
{
    bounds.logName = logName;
    return bounds;
}
// Pictures in general.
constexpr ImageBounds kImageBounds{16384, 64LL * 1024 * 1024};
// Contact and group pictures are small cards (384 x 384); anything far beyond
// is not one.
constexpr ImageBounds kCardPictureBounds{4096, 4096LL * 4096, true};
// Picture files the user picks for a card, as the file dialogs hand them over.
constexpr ImageBounds kPickedFileBounds{32768, 32768LL * 32768, false, 50LL * 1000 * 1000, true};

// Whether a size a header claims lies within the bounds.
bool imageSizeWithinBounds(const QSize& size, const ImageBounds& bounds = kImageBounds);

// Decodes a picture within the bounds; false (image untouched) when the data
// is no picture (of that format, when one is named), claims a size beyond
// them, or fails.
bool readImageBounded(QImageReader& reader, QImage& image, const ImageBounds& bounds = kImageBounds);
bool decodeImageBounded(const std::vector<uint8_t>& data, const char* format, QImage& image,
                        const ImageBounds& bounds = kImageBounds);
bool loadImageFileBounded(const QString& path, QImage& image, const ImageBounds& bounds = kImageBounds);
