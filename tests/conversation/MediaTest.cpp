#include "media/AvatarCache.h"
#include "media/FileIcon.h"
#include "media/ImageLabel.h"
#include "media/MediaUtil.h"

#include "TempDir.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char arg0[] = "test_media";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class MediaTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }

    std::string writeImage(const char* name, int w, int h, const char* format)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(QColor(10, 120, 200));
        const std::string path = dir.file(name);
        EXPECT_TRUE(image.save(QString::fromStdString(path), format));
        return path;
    }

    TempDir dir;
};

QImage jpegOf(const std::vector<uint8_t>& bytes)
{
    QImage image;
    image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "JPG");
    return image;
}

TEST_F(MediaTest, CategoriesByExactMimeName)
{
    struct Case {
        const char* mime;
        FileCategory category;
    };
    for (const Case& c : {Case{"image/tiff", FILE_CATEGORY_IMAGE}, Case{"application/zip", FILE_CATEGORY_OTHER},
                          Case{"IMAGE/PNG", FILE_CATEGORY_OTHER}, Case{"image/png", FILE_CATEGORY_IMAGE},
                          Case{"audio/mpeg", FILE_CATEGORY_AUDIO}, Case{"video/webm", FILE_CATEGORY_VIDEO},
                          Case{"application/pdf", FILE_CATEGORY_DOCUMENT}, Case{"", FILE_CATEGORY_OTHER}}) {
        SCOPED_TRACE(c.mime);
        EXPECT_EQ(mimeCategory(c.mime), c.category);
    }
    EXPECT_EQ(mimeTypeOfFile("/nowhere/report.pdf"), "application/pdf");
    EXPECT_EQ(mimeCategory(mimeTypeOfFile("/nowhere/song.mp3")), FILE_CATEGORY_AUDIO);
}

TEST_F(MediaTest, ImageFilesAreJpegPngGifBmpButNotTiff)
{
    EXPECT_TRUE(isImageFile(writeImage("a.bmp", 4, 4, "BMP")));
    EXPECT_TRUE(isImageFile(writeImage("a.png", 4, 4, "PNG")));
    EXPECT_FALSE(isImageFile("/nowhere/picture.tiff"));
    EXPECT_EQ(mimeCategory(mimeTypeOfFile("/nowhere/picture.tiff")), FILE_CATEGORY_IMAGE);
    EXPECT_FALSE(isImageFile("/nowhere/notes.txt"));
}

TEST_F(MediaTest, FileIconsAreCachedPerExtensionAndNeverNull)
{
    const QPixmap* a = fileIconForExtension(std::string("/x/first.pdf"));
    const QPixmap* b = fileIconForExtension(std::string("second.pdf"));
    const QPixmap* c = fileIconForExtension(std::string("third.PDF"));
    const QPixmap* none = fileIconForExtension(std::string("README"));
    const QPixmap* gz = fileIconForExtension(std::string("a.tar.gz"));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, none);
    EXPECT_EQ(gz, fileIconForExtension(std::string("b.gz")));
    // Without an icon theme the platform gives null icons; the default file icon
    // stands in.
    for (const QPixmap* p : {a, c, none, gz}) {
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->isNull());
        EXPECT_EQ(p->size(), QSize(48, 48));
    }
}

TEST_F(MediaTest, TransferListIconsAreTheConversationsPictures)
{
    for (const char* name : {"/x/first.pdf", "README", "a.tar.gz", "b.PNG"}) {
        SCOPED_TRACE(name);
        QIcon icon = fileIconForExtension(QString::fromUtf8(name));
        const QPixmap* picture = fileIconForExtension(std::string(name));
        ASSERT_NE(picture, nullptr);
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.pixmap(QSize(48, 48)).toImage(), picture->toImage());
        // The very picture of the one cache, not a second lookup.
        EXPECT_EQ(icon.pixmap(QSize(48, 48)).cacheKey(), picture->cacheKey());
    }
}

TEST_F(MediaTest, ScalingCropsOrFits)
{
    struct Case {
        int w, h;
        bool crop;
        QSize expected;
    };
    for (const Case& c :
         {Case{1000, 500, true, {512, 512}}, Case{1000, 500, false, {512, 256}}, Case{100, 300, false, {171, 512}},
          Case{500, 1000, true, {512, 512}}, Case{384, 384, true, {384, 384}}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " crop " << c.crop);
        QImage image(c.w, c.h, QImage::Format_RGB32);
        image.fill(Qt::red);
        std::vector<uint8_t> out;
        const int box = c.expected == QSize(384, 384) ? 384 : 512;
        EXPECT_TRUE(scaleImageToJpeg(image, out, box, box, 50, c.crop));
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(jpegOf(out).size(), c.expected);
    }
}

// The process's peak resident size so far, in kilobytes.
long peakKilobytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST_F(MediaTest, PicturesOfEveryShapeScaleWithinTheBox)
{
    // Covering the box first would make a 2000 x 1 picture 1,024,000 x 512
    // (2 GB); what is kept of it must cost no more than the box.
    const QSize shapes[] = {{1, 1},     {2000, 1}, {1, 1000}, {16384, 1}, {1, 16384},
                            {16384, 3}, {3, 9000}, {1, 2},    {700, 2},   {512, 512}};
    for (const QSize& shape : shapes) {
        for (bool crop : {true, false}) {
            SCOPED_TRACE(testing::Message() << shape.width() << "x" << shape.height() << " crop " << crop);
            const long before = peakKilobytes();
            QImage image(shape, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            std::vector<uint8_t> out;
            EXPECT_TRUE(scaleImageToJpeg(image, out, 512, 512, 50, crop));
            EXPECT_LE(image.width(), 512);
            EXPECT_LE(image.height(), 512);
            if (crop) {
                EXPECT_EQ(image.size(), QSize(512, 512));
                EXPECT_EQ(jpegOf(out).size(), QSize(512, 512));
            }
            // The same through the file preview of the composer and the sending.
            const std::string path = writeImage("shape.png", shape.width(), shape.height(), "PNG");
            std::vector<uint8_t> preview;
            const bool made = imageFileToJpeg(path, preview, 512, 512, 50, crop);
            if (crop) {
                EXPECT_TRUE(made);
                EXPECT_EQ(jpegOf(preview).size(), QSize(512, 512));
            } else if (made) {
                const QSize size = jpegOf(preview).size();
                EXPECT_TRUE(size.width() <= 512 && size.height() <= 512) << size.width() << "x" << size.height();
            }
            // A few pictures of the box's size (1 MB each) at most; the
            // sanitizers keep freed memory a while, hence the margin.
            EXPECT_LT(peakKilobytes() - before, 32 * 1024) << "kilobytes more at the peak";
        }
    }
}

TEST_F(MediaTest, ImageFileToJpegRefusesTextAndKeepsOutput)
{
    const std::string text = dir.file("notes.txt");
    QFile f(QString::fromStdString(text));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("just text\n");
    f.close();
    std::vector<uint8_t> out = {1, 2, 3};
    EXPECT_FALSE(imageFileToJpeg(text, out, 512, 512, 50, false));
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3}));

    EXPECT_TRUE(imageFileToJpeg(writeImage("p.png", 800, 600, "PNG"), out, 512, 512, 50, true));
    EXPECT_EQ(jpegOf(out).size(), QSize(512, 512));
}

// A JPEG header that claims 60000 x 60000 pixels (about 14 GB decoded) with no
// data behind it.
QByteArray hugeJpeg()
{
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "JPG");
    // Patch the frame header (SOF0: FF C0, length, precision, height, width).
    const int sof = bytes.indexOf(QByteArray("\xff\xc0", 2));
    EXPECT_GT(sof, 0);
    bytes[sof + 5] = char(60000 >> 8);
    bytes[sof + 6] = char(60000 & 0xff);
    bytes[sof + 7] = char(60000 >> 8);
    bytes[sof + 8] = char(60000 & 0xff);
    return bytes;
}

TEST_F(MediaTest, HugeClaimedPicturesAreNotDecoded)
{
    const QByteArray bytes = hugeJpeg();
    std::vector<uint8_t> data(bytes.begin(), bytes.end());
    QImage image;
    EXPECT_FALSE(decodeImageBounded(data, "JPG", image));
    EXPECT_TRUE(image.isNull());

    const std::string path = dir.file("huge.jpg");
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    std::vector<uint8_t> out = {7};
    EXPECT_FALSE(imageFileToJpeg(path, out, 512, 512, 50, false));
    EXPECT_EQ(out, std::vector<uint8_t>{7});

    std::vector<uint8_t> garbage = {0xff, 0xd8, 0x00, 0x11};
    EXPECT_FALSE(decodeImageBounded(garbage, "JPG", image));
}

TEST_F(MediaTest, EachBoundsRefusesWhatLiesBeyondIt)
{
    struct Case {
        int w, h;
        bool card, general, picked;
    };
    const Case cases[] = {
        {4096, 4, true, true, true},
        {4097, 4, false, true, true},
        {4, 4097, false, true, true},
        {16385, 2, false, false, true},
        {32769, 1, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const std::string path = writeImage("bounds.jpg", c.w, c.h, "JPG");
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const std::vector<uint8_t> data(bytes.begin(), bytes.end());
        QImage image;
        EXPECT_EQ(decodeImageBounded(data, "JPG", image, kCardPictureBounds), c.card);
        EXPECT_EQ(decodeImageBounded(data, "JPG", image), c.general);
        QImage picked;
        EXPECT_EQ(loadImageFileBounded(QString::fromStdString(path), picked, kPickedFileBounds), c.picked);
        if (c.picked) {
            EXPECT_EQ(picked.size(), QSize(c.w, c.h));
        }
    }

    // Larger pictures are read scaled down to about the bounds' pixels.
    ImageBounds scaled = kPickedFileBounds;
    scaled.scaledPixels = 100;
    QImage image;
    ASSERT_TRUE(loadImageFileBounded(QString::fromStdString(writeImage("large.png", 40, 40, "PNG")), image, scaled));
    EXPECT_EQ(image.size(), QSize(10, 10));
}

TEST_F(MediaTest, TheAvatarCacheFitsTheLongerSideForRowsAndSenders)
{
    auto jpeg = [](int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPG");
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    AvatarCache::clear();
    const std::vector<uint8_t> wide = jpeg(100, 30);
    // The rows keep the ratio exact, the senders keep the longer side full.
    EXPECT_EQ(AvatarCache::fitted(wide, QSize(64, 64)).size(), QSize(63, 19));
    EXPECT_EQ(AvatarCache::fitted(wide, QSize(64, 64), Qt::IgnoreAspectRatio).size(), QSize(64, 19));
    EXPECT_EQ(AvatarCache::fitted(jpeg(30, 100), QSize(44, 44)).size(), QSize(13, 44));
    EXPECT_EQ(AvatarCache::size(), 3);
    EXPECT_EQ(AvatarCache::fitted(wide, QSize(64, 64), Qt::IgnoreAspectRatio).size(), QSize(64, 19));
    EXPECT_EQ(AvatarCache::size(), 3);
    // A card picture beyond its bounds is no picture, for rows and senders alike.
    EXPECT_TRUE(AvatarCache::fitted(jpeg(4097, 4), QSize(64, 64)).isNull());
    EXPECT_TRUE(AvatarCache::fitted(jpeg(4097, 4), QSize(64, 64), Qt::IgnoreAspectRatio).isNull());
    AvatarCache::clear();
}

TEST_F(MediaTest, ImageLabelFitsIntoItsFirstBox)
{
    struct Case {
        int pw, ph, mode;
        QSize expected;
    };
    for (const Case& c : {Case{400, 100, 0, {300, 75}}, Case{100, 400, 1, {300, 360}}, Case{200, 200, 0, {300, 300}}}) {
        ImageLabel label;
        label.resize(300, 300);
        QPixmap picture(c.pw, c.ph);
        picture.fill(Qt::green);
        label.setImage(picture, c.mode, 2.0f, 1.2f);
        EXPECT_EQ(label.minimumSize(), c.expected);
        EXPECT_EQ(label.maximumSize(), c.expected);
        // A second picture uses the same first box.
        label.setImage(picture, c.mode, 2.0f, 1.2f);
        EXPECT_EQ(label.minimumSize(), c.expected);
    }
    // The image item's own arguments: 512 x 384 into 320 x 320 gives 320 x 240.
    ImageLabel label;
    label.resize(320, 320);
    QPixmap picture(512, 384);
    picture.fill(Qt::green);
    label.setImage(picture, 1, 2.0f, 1.2f);
    EXPECT_EQ(label.minimumSize(), QSize(320, 240));
}

} // namespace
