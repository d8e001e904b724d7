#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <string>
#include <vector>

class QIODevice;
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
// The same for a picture file; false, with out untouched, when the file is no
// picture or does not load.
bool imageFileToJpeg(const std::string& path, std::vector<uint8_t>& out, int width, int height, int quality, bool crop);

// Pictures from files and peers are decoded only when their header claims a
// size within these bounds, so a hostile header cannot make us allocate
// gigabytes.
constexpr int kMaxImageSide = 16384;
constexpr qint64 kMaxImagePixels = 64LL * 1024 * 1024;
// Whether a size a header claims lies within the bounds above.
bool imageSizeWithinBounds(const QSize& size);

// Decodes a picture with the bounds above; false (image untouched) when the
// data is no picture of that format, claims too large a size, or fails.
bool readImageBounded(QIODevice* device, const char* format, QImage& image);
bool decodeImageBounded(const std::vector<uint8_t>& data, const char* format, QImage& image);
bool loadImageFileBounded(const QString& path, QImage& image);
