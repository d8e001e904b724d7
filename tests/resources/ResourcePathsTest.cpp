// Every resource path the program's sources name is in the resources and
// loads as what it is: pictures (at the size the build renders them),
// style sheets, fonts, translations and QML documents. The list is made from
// the sources at build time.
#include "composer/Emoticons.h"
#include "dialogs/GroupDetailsDialog.h"
#include "shell/Resources.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSet>
#include <QTranslator>
#include <QUrl>
#include <QtQml>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Named {
    std::string kind, path, source;
    // The sizes the build renders the picture at, one per set of pictures
    // that renders it; of two sets with the same name only one is served.
    std::vector<QSize> sizes;
};

std::vector<Named> namedPaths()
{
    std::vector<Named> named;
    std::ifstream in(ORV_RESOURCE_PATH_LIST);
    EXPECT_TRUE(in.good()) << ORV_RESOURCE_PATH_LIST;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Named n;
        fields >> n.kind >> n.path >> n.source;
        int w = 0, h = 0;
        while (fields >> w >> h)
            n.sizes.emplace_back(w, h);
        if (!n.kind.empty())
            named.push_back(n);
    }
    return named;
}

std::string suffix(const std::string& path)
{
    const auto dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

// Loads one resource by what its name says it is; empty when it does.
std::string loadFault(const Named& n)
{
    const QString path = QString::fromStdString(n.path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "missing";
    const QByteArray data = file.readAll();
    if (data.isEmpty())
        return "empty";
    const std::string ext = suffix(n.path);
    if (ext == "png" || ext == "jpg" || ext == "ico" || ext == "svg") {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull())
            return "not a picture: " + reader.errorString().toStdString();
        if (!n.sizes.empty() && std::find(n.sizes.begin(), n.sizes.end(), image.size()) == n.sizes.end())
            return "picture of " + std::to_string(image.width()) + "x" + std::to_string(image.height()) +
                   ", the build states " + std::to_string(n.sizes[0].width()) + "x" +
                   std::to_string(n.sizes[0].height());
        if (n.sizes.size() > 1)
            return "rendered by " + std::to_string(n.sizes.size()) + " sets of pictures; the one served is " +
                   std::to_string(image.width()) + "x" + std::to_string(image.height());
    } else if (ext == "qss") {
        QString sheet = QString::fromUtf8(data);
        if (!sheet.contains(QLatin1Char('{')))
            return "no rule in the style sheet";
        // A rule given twice hides which of the two a later edit must change.
        sheet.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
        static const QRegularExpression kRule(QStringLiteral("([^{}]+)\\{[^}]*\\}"));
        QSet<QString> selectors;
        for (auto it = kRule.globalMatch(sheet); it.hasNext();) {
            const QString selector = it.next().captured(1).simplified();
            if (selectors.contains(selector))
                return "the rule for \"" + selector.toStdString() + "\" is given twice";
            selectors.insert(selector);
        }
    } else if (ext == "ttf" || ext == "otf") {
        const int id = QFontDatabase::addApplicationFontFromData(data);
        if (id == -1)
            return "not a font";
        QFontDatabase::removeApplicationFont(id);
    } else if (ext == "qm") {
        QTranslator translator;
        if (!translator.load(path) || translator.isEmpty())
            return "not a translation";
    } else if (ext == "qml") {
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + path));
        if (component.isError())
            return "QML: " + component.errorString().toStdString();
        std::unique_ptr<QObject> object(component.create());
        if (!object)
            return "QML cannot be created: " + component.errorString().toStdString();
    }
    return std::string();
}

} // namespace

TEST(ResourcePathsTest, EveryNamedPathLoads)
{
    const std::vector<Named> named = namedPaths();
    ASSERT_GT(named.size(), 20u);
    int paths = 0;
    for (const Named& n : named) {
        if (n.kind != "path")
            continue;
        ++paths;
        EXPECT_EQ(loadFault(n), "") << n.path << " (named in " << n.source << ")";
    }
    EXPECT_GT(paths, 20);
}

// Paths the code puts together from a folder and names it takes elsewhere.
TEST(ResourcePathsTest, EveryPrefixIsExpandedAndLoads)
{
    for (const Named& n : namedPaths()) {
        if (n.kind != "prefix")
            continue;
        if (n.path == ":/images/emoji_one/") {
            fillEmoticonTable();
            int pictures = 0;
            for (const auto& group : emoticonTable())
                for (const auto& glyph : group.second) {
                    Named picture{"path", n.path + glyph.second.toStdString() + ".png", n.source, {QSize(48, 48)}};
                    EXPECT_EQ(loadFault(picture), "") << picture.path;
                    QImage image;
                    EXPECT_TRUE(emoticonImage(glyph.first, image)) << picture.path;
                    ++pictures;
                }
            EXPECT_GT(pictures, 100);
        } else if (n.path == ":/translations/orv_") {
            for (const char* lang : {"de", "fr"}) {
                Named translation{"path", n.path + lang + ".qm", n.source, {}};
                EXPECT_EQ(loadFault(translation), "") << translation.path;
            }
        } else {
            ADD_FAILURE() << "a path put together in " << n.source << " from " << n.path
                          << " that this test does not know how to complete";
        }
    }
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 0);
    QApplication app(argc, argv);
    initOrvResources();
    // What the group dialog registers before it loads its document.
    qmlRegisterUncreatableType<GroupDetailsDialogEnums>("GroupDetailsDialogEnums", 1, 0, "GroupDetailsDialog",
                                                        QStringLiteral("Error: only enums"));
    return RUN_ALL_TESTS();
}
