#include "composer/Emoticons.h"
#include "composer/EmoticonChooserDialog.h"

#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextStream>

#include <gtest/gtest.h>

#include <set>

namespace {

QApplication& application()
{
    static int argc = 1;
    static char arg0[] = "test_emoticons";
    static char* argv[] = {arg0, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class EmoticonsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        fillEmoticonTable();
    }
};

QString cp(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

QString img(const char* code)
{
    return QStringLiteral("<img height='24' width='24' align='middle' src=':/images/emoji_one/") + QLatin1String(code) +
           QStringLiteral(".png'/>");
}

TEST_F(EmoticonsTest, TableHas1109EntriesIn48Groups)
{
    const EmoticonTable& table = emoticonTable();
    EXPECT_EQ(table.size(), 48u);
    size_t entries = 0, bmp = 0;
    for (const auto& group : table) {
        EXPECT_LE(group.second.size(), 64u);
        for (const auto& entry : group.second) {
            ++entries;
            const QVector<uint> ucs = entry.first.toUcs4();
            ASSERT_EQ(ucs.size(), 1);
            EXPECT_EQ(entry.second, QString::number(ucs[0], 16));
            const QByteArray utf8 = entry.first.toUtf8();
            EXPECT_EQ(group.first, std::string(utf8.constData(), size_t(utf8.size() - 1)));
            if (ucs[0] <= 0xffff)
                ++bmp;
        }
    }
    EXPECT_EQ(entries, 1109u);
    EXPECT_EQ(bmp, 162u);
    // Filling again changes nothing.
    fillEmoticonTable();
    EXPECT_EQ(emoticonTable().size(), 48u);
}

TEST_F(EmoticonsTest, MarkupEdgeCases)
{
    struct Case {
        QString text;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("I ") + cp(0x2665) + QStringLiteral(" you"),
         QStringLiteral("I ") + img("2665") + QStringLiteral(" you")},
        {cp(0x263a) + cp(0xfe0f), img("263a") + cp(0xfe0f)},
        {cp(0x1f1e9) + cp(0x1f1ea), img("1f1e9") + img("1f1ea")},
        {QStringLiteral("1") + cp(0xfe0f) + cp(0x20e3), QStringLiteral("1") + cp(0xfe0f) + cp(0x20e3)},
        {QStringLiteral("# 7 ") + cp(0xa9) + cp(0xae), QStringLiteral("# 7 ") + cp(0xa9) + cp(0xae)},
        {QStringLiteral("plain text, no pictures"), QStringLiteral("plain text, no pictures")},
        {cp(0x1f9c0) + cp(0x1f9c1), img("1f9c0") + cp(0x1f9c1)},
        {cp(0x1f44d) + cp(0x1f3fd), img("1f44d") + img("1f3fd")},
        {cp(0x1f468) + cp(0x200d) + cp(0x1f469), img("1f468") + cp(0x200d) + img("1f469")},
        {cp(0x203c), img("203c")},
        // Inside a tag (a link's address) glyphs stay; the link text gets the picture.
        {QStringLiteral("<a href=\"http://x/") + cp(0x2665) + QStringLiteral("\">http://x/") + cp(0x2665) +
             QStringLiteral("</a>"),
         QStringLiteral("<a href=\"http://x/") + cp(0x2665) + QStringLiteral("\">http://x/") + img("2665") +
             QStringLiteral("</a>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(emoticonMarkup(c.text), c.expected);
    }
}

TEST_F(EmoticonsTest, EveryPictureLoadsAt48)
{
    QFile list(QStringLiteral(ORV_EMOJI_CODES));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    QTextStream in(&list);
    int count = 0;
    while (!in.atEnd()) {
        const QString code = in.readLine().trimmed();
        if (code.isEmpty())
            continue;
        QImage image(QStringLiteral(":/images/emoji_one/") + code + QStringLiteral(".png"), "PNG");
        EXPECT_EQ(image.size(), QSize(48, 48)) << code.toStdString();
        ++count;
    }
    EXPECT_EQ(count, 1123);
    for (const char* extra : {"0023", "002a", "0030", "0039", "00a9", "00ae"})
        EXPECT_FALSE(QImage(QStringLiteral(":/images/emoji_one/") + QLatin1String(extra) + ".png").isNull()) << extra;

    QImage image;
    EXPECT_TRUE(emoticonImage(cp(0x1f600), image));
    EXPECT_EQ(image.size(), QSize(48, 48));
    QImage untouched(3, 3, QImage::Format_RGB32);
    EXPECT_FALSE(emoticonImage(QStringLiteral("#"), untouched));
    EXPECT_EQ(untouched.size(), QSize(3, 3));
}

TEST_F(EmoticonsTest, ChooserHas163ButtonsEightARowAndStaysOpen)
{
    ASSERT_EQ(emoticonChooserGlyphs().size(), 163u);
    EXPECT_EQ(emoticonChooserGlyphs().front(), cp(0x1f600).toStdString());
    EXPECT_EQ(emoticonChooserGlyphs().back(), cp(0x1f4bc).toStdString());
    EmoticonChooserDialog dialog;
    EXPECT_TRUE(dialog.windowFlags() & Qt::Popup);
    auto* grid = dialog.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->count(), 163);
    auto* last = qobject_cast<QPushButton*>(grid->itemAtPosition(20, 2)->widget());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(grid->itemAtPosition(20, 3), nullptr);
    EXPECT_FALSE(last->icon().isNull());

    dialog.show();
    QStringList chosen;
    QObject::connect(&dialog, &EmoticonChooserDialog::selectedEmoji, [&](QString& glyph) { chosen << glyph; });
    for (int i : {0, 1, 2})
        qobject_cast<QPushButton*>(grid->itemAtPosition(0, i)->widget())->click();
    EXPECT_EQ(chosen, (QStringList{cp(0x1f600), cp(0x1f601), cp(0x1f602)}));
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
