// Renders the emoticon pictures from a colour emoji font: one 48 x 48 PNG per
// code point of a list, and the resource file that lists them.
//   orv_emoji_render <font file> <code list> <output folder> <qrc file>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextStream>

#include <cstdio>

namespace {

QRect opaqueBounds(const QImage& image)
{
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) > 8) {
                left = qMin(left, x);
                right = qMax(right, x);
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <font> <codes> <out dir> <qrc>\n", argv[0]);
        return 2;
    }
    const int fontId = QFontDatabase::addApplicationFont(QString::fromLocal8Bit(argv[1]));
    if (fontId < 0) {
        std::fprintf(stderr, "could not load the font %s\n", argv[1]);
        return 1;
    }
    const QString family = QFontDatabase::applicationFontFamilies(fontId).value(0);
    QFile list(QString::fromLocal8Bit(argv[2]));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::fprintf(stderr, "could not read %s\n", argv[2]);
        return 1;
    }
    QDir out(QString::fromLocal8Bit(argv[3]));
    out.mkpath(QStringLiteral("."));

    QFont font(family);
    // The colour font holds bitmaps of 109 pixels; render at that size and scale.
    font.setPixelSize(109);
    font.setStyleStrategy(QFont::NoFontMerging);

    QString qrc = QStringLiteral("<RCC>\n  <qresource prefix=\"/images/emoji_one\">\n");
    int count = 0;
    QTextStream in(&list);
    while (!in.atEnd()) {
        const QString code = in.readLine().trimmed();
        if (code.isEmpty())
            continue;
        bool ok = false;
        const char32_t cp = code.toUInt(&ok, 16);
        if (!ok) {
            std::fprintf(stderr, "bad code %s\n", qPrintable(code));
            return 1;
        }
        QImage canvas(160, 160, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        {
            QPainter painter(&canvas);
            painter.setFont(font);
            painter.drawText(canvas.rect(), Qt::AlignCenter, QString::fromUcs4(&cp, 1));
        }
        const QRect bounds = opaqueBounds(canvas);
        QImage picture(48, 48, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        if (bounds.isValid()) {
            const QImage glyph = canvas.copy(bounds).scaled(48, 48, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QPainter painter(&picture);
            painter.drawImage((48 - glyph.width()) / 2, (48 - glyph.height()) / 2, glyph);
        } else {
            std::fprintf(stderr, "no glyph for %s\n", qPrintable(code));
            return 1;
        }
        const QString name = code + QStringLiteral(".png");
        if (!picture.save(out.filePath(name), "PNG")) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(name));
            return 1;
        }
        qrc += QStringLiteral("    <file alias=\"%1\">%2</file>\n").arg(name, out.filePath(name));
        ++count;
    }
    qrc += QStringLiteral("  </qresource>\n</RCC>\n");
    QFile qrcFile(QString::fromLocal8Bit(argv[4]));
    if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrcFile.write(qrc.toUtf8()) < 0) {
        std::fprintf(stderr, "could not write %s\n", argv[4]);
        return 1;
    }
    std::printf("%d emoticon pictures\n", count);
    return 0;
}
