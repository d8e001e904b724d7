// The German and French translations: every entry of the sources is
// translated and keeps exactly the placeholders of its English text, the
// compiled files in the resources answer the same texts, and the welcome page
// follows the locale, English when there is no translation.
#include "WindowTestSupport.h"

#include "composer/ComposeMessage.h"
#include "shell/Translators.h"
#include "window/MainWindow.h"
#include "window/PageWelcome.h"

#include <QDirIterator>
#include <QFile>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace {

WindowTestApp* gApp = nullptr;

struct Entry {
    QString context, source, translation, comment;
    bool unfinished = false;
    bool numerus = false;
};

std::vector<Entry> readTs(const QString& path)
{
    std::vector<Entry> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot open " << path.toStdString();
        return entries;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Entry entry;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const QStringRef name = xml.name();
        if (name == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            entry = Entry();
            entry.context = context;
            entry.numerus = xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
        } else if (name == QLatin1String("source")) {
            entry.source = xml.readElementText();
        } else if (name == QLatin1String("comment")) {
            entry.comment = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            entry.unfinished = xml.attributes().value(QLatin1String("type")) == QLatin1String("unfinished");
            entry.translation = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            entries.push_back(entry);
        }
    }
    EXPECT_FALSE(xml.hasError()) << path.toStdString() << ": " << xml.errorString().toStdString();
    return entries;
}

// "$DEVICE_NAME$", the unclosed "$USER_NAME" and "$ADMIN", and %1 .. %99,
// counted, in no particular order.
std::map<QString, int> placeholders(const QString& text)
{
    static const QRegularExpression kPattern(QStringLiteral("\\$[A-Z][A-Z_]*\\$?|%L?[0-9]{1,2}"));
    std::map<QString, int> found;
    auto it = kPattern.globalMatch(text);
    while (it.hasNext())
        ++found[it.next().captured()];
    return found;
}

std::string describe(const std::map<QString, int>& p)
{
    std::string out;
    for (const auto& [name, count] : p)
        out += name.toStdString() + "x" + std::to_string(count) + " ";
    return out;
}

QString tsPath(const char* lang)
{
    return QStringLiteral(ORV_TRANSLATIONS_DIR "/orv_%1.ts").arg(QLatin1String(lang));
}

} // namespace

TEST(PlaceholderTest, FindsEveryKindAndNoticesAMissingOne)
{
    EXPECT_EQ(placeholders(QStringLiteral("'$DEVICE_NAME$' joins $GROUP_NAME$, %1 of %2, $USER_NAME and $ADMIN.")),
              (std::map<QString, int>{{QStringLiteral("$DEVICE_NAME$"), 1},
                                      {QStringLiteral("$GROUP_NAME$"), 1},
                                      {QStringLiteral("$USER_NAME"), 1},
                                      {QStringLiteral("$ADMIN"), 1},
                                      {QStringLiteral("%1"), 1},
                                      {QStringLiteral("%2"), 1}}));
    // A translation that lost or changed a placeholder differs.
    EXPECT_NE(placeholders(QStringLiteral("$GROUP_NAME$ ist da")), placeholders(QStringLiteral("$GROUP_NAME ist da")));
    EXPECT_NE(placeholders(QStringLiteral("%1 und %1")), placeholders(QStringLiteral("%1")));
    EXPECT_TRUE(placeholders(QStringLiteral("100 % sicher, $ 5")).empty());
}

class TranslationFileTest : public ::testing::TestWithParam<const char*> {};

TEST_P(TranslationFileTest, EveryEntryIsTranslatedWithThePlaceholdersOfItsSource)
{
    const std::vector<Entry> entries = readTs(tsPath(GetParam()));
    ASSERT_GT(entries.size(), 50u);
    for (const Entry& e : entries) {
        const std::string where = e.context.toStdString() + ": \"" + e.source.toStdString() + "\"";
        EXPECT_FALSE(e.unfinished) << where << " is not translated";
        EXPECT_FALSE(e.numerus) << where << ": plural forms are not read by this test";
        if (e.unfinished)
            continue;
        EXPECT_FALSE(e.translation.trimmed().isEmpty()) << where;
        EXPECT_EQ(placeholders(e.translation), placeholders(e.source))
            << where << " -> \"" << e.translation.toStdString() << "\": " << describe(placeholders(e.source))
            << "became " << describe(placeholders(e.translation));
        // Line breaks of a text are the layout's: a translation keeps their number.
        EXPECT_EQ(e.translation.count(QLatin1Char('\n')), e.source.count(QLatin1Char('\n'))) << where;
    }
}

TEST_P(TranslationFileTest, CompiledFileInTheResourcesAnswersEveryEntry)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/translations/orv_%1").arg(QLatin1String(GetParam()))));
    for (const Entry& e : readTs(tsPath(GetParam()))) {
        if (e.unfinished)
            continue;
        EXPECT_EQ(translator.translate(e.context.toUtf8().constData(), e.source.toUtf8().constData(),
                                       e.comment.isEmpty() ? nullptr : e.comment.toUtf8().constData()),
                  e.translation)
            << e.context.toStdString() << ": \"" << e.source.toStdString() << "\"";
    }
}

// A form's shortcut goes through the translation and is then read as key
// names: a translated key name would leave the action without its key.
TEST_P(TranslationFileTest, FormShortcutsStayKeysInTranslation)
{
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(":/translations/orv_%1").arg(QLatin1String(GetParam()))));
    static const QRegularExpression kShortcut(
        QStringLiteral("<property name=\"shortcut\">\\s*<string(?: notr=\"true\")?>([^<]+)</string>"));
    int shortcuts = 0;
    QDirIterator it(QStringLiteral(ORV_APP_DIR), {QStringLiteral("*.ui")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile form(it.next());
        ASSERT_TRUE(form.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(form.readAll());
        const QString context = QRegularExpression(QStringLiteral("<class>([^<]+)</class>")).match(text).captured(1);
        auto matches = kShortcut.globalMatch(text);
        while (matches.hasNext()) {
            const QString keys = matches.next().captured(1);
            const QString translated = translator.translate(context.toUtf8().constData(), keys.toUtf8().constData());
            const QString shown = translated.isEmpty() ? keys : translated;
            EXPECT_EQ(QKeySequence(shown), QKeySequence(keys))
                << context.toStdString() << ": " << keys.toStdString() << " -> " << shown.toStdString();
            ++shortcuts;
        }
    }
    RecordProperty("shortcuts", shortcuts);
}

// A key sequence in a form is not a text for translators: it is kept out of
// the translation files, so no translation can take the key away.
TEST(FormShortcutTest, ShortcutsAreNotOfferedForTranslation)
{
    static const QRegularExpression kShortcut(
        QStringLiteral("<property name=\"shortcut\">\\s*<string([^>]*)>([^<]*)</string>"));
    int shortcuts = 0;
    QDirIterator it(QStringLiteral(ORV_APP_DIR), {QStringLiteral("*.ui")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile form(path);
        ASSERT_TRUE(form.open(QIODevice::ReadOnly));
        auto matches = kShortcut.globalMatch(QString::fromUtf8(form.readAll()));
        while (matches.hasNext()) {
            const QRegularExpressionMatch m = matches.next();
            EXPECT_TRUE(m.captured(1).contains(QLatin1String("notr=\"true\"")))
                << path.toStdString() << ": shortcut " << m.captured(2).toStdString();
            ++shortcuts;
        }
    }
    EXPECT_GE(shortcuts, 2);
}

namespace {
// Translates every text of the program's forms, as a careless translation
// file would; Qt's own key names stay as they are.
class EverythingTranslator : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* = nullptr, int = -1) const override
    {
        if (qstrcmp(context, "QShortcut") == 0)
            return QString();
        return QStringLiteral("Übersetzt ") + QString::fromUtf8(source);
    }
};
} // namespace

TEST(FormShortcutTest, TheComposerKeepsItsReturnKeyUnderAnyTranslation)
{
    EverythingTranslator translator;
    QCoreApplication::installTranslator(&translator);
    auto composer = std::make_unique<ComposeMessage>(nullptr);
    QCoreApplication::removeTranslator(&translator);
    EXPECT_TRUE(composer->sendButton()->toolTip().startsWith(QStringLiteral("Übersetzt ")));
    EXPECT_EQ(composer->sendButton()->shortcut(), QKeySequence(Qt::Key_Return));
    EXPECT_EQ(composer->emoticonButton()->shortcut(), QKeySequence(Qt::Key_Return));
}

INSTANTIATE_TEST_SUITE_P(Languages, TranslationFileTest, ::testing::Values("de", "fr"));

class WelcomeLocaleTest : public ::testing::Test {
protected:
    // The welcome page as the program shows it first, under `locale`.
    struct Shown {
        QString claim, newUser, addDevice, version;
    };
    Shown welcomeIn(const QString& locale, bool* loaded)
    {
        Translators translators(locale);
        *loaded = translators.programLoaded();
        auto window = std::make_unique<MainWindow>(gApp);
        gApp->window = window.get();
        window->showWelcomePage();
        window->show();
        QCoreApplication::processEvents();
        saveScreenshot(window.get(), QStringLiteral("welcome-") + locale);
        Shown shown;
        auto text = [&](const char* name) {
            QLabel* label = window->findChild<QLabel*>(QLatin1String(name));
            EXPECT_NE(label, nullptr) << name;
            return label ? label->text() : QString();
        };
        shown.claim = text("labelClaim");
        shown.newUser = text("labelNewUser");
        shown.addDevice = text("labelAddDevice");
        shown.version = text("labelVersion");
        gApp->window = nullptr;
        return shown;
    }
};

TEST_F(WelcomeLocaleTest, GermanFrenchAndUntranslatedLocales)
{
    struct Case {
        const char* locale;
        bool loaded;
        const char* claim;
        const char* newUser;
        const char* addDevice;
        const char* version;
    };
    const Case cases[] = {
        {"de_DE", true, "Sichere Nachrichten und Dateiübertragung", "Neuer Benutzer", "Orv-Adresse vorhanden",
         "Version 0.9.1"},
        {"de_AT", true, "Sichere Nachrichten und Dateiübertragung", "Neuer Benutzer", "Orv-Adresse vorhanden",
         "Version 0.9.1"},
        {"fr_FR", true, "Messagerie et transfert de fichiers sécurisés", "Nouvel utilisateur", "J’ai une adresse Orv",
         "Version 0.9.1"},
        {"it_IT", false, "Secure Messaging and File Transfer", "New User", "I have a Orv address", "Version 0.9.1"},
        {"C", false, "Secure Messaging and File Transfer", "New User", "I have a Orv address", "Version 0.9.1"},
    };
    for (const Case& c : cases) {
        bool loaded = false;
        const Shown shown = welcomeIn(QString::fromLatin1(c.locale), &loaded);
        EXPECT_EQ(loaded, c.loaded) << c.locale;
        EXPECT_EQ(shown.claim, QString::fromUtf8(c.claim)) << c.locale;
        EXPECT_EQ(shown.newUser, QString::fromUtf8(c.newUser)) << c.locale;
        EXPECT_EQ(shown.addDevice, QString::fromUtf8(c.addDevice)) << c.locale;
        EXPECT_EQ(shown.version, QString::fromUtf8(c.version)) << c.locale;
    }
}

int main(int argc, char** argv)
{
    return runWindowTests(argc, argv, gApp);
}
