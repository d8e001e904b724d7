#include "platform/Autostart.h"
#include "platform/DesktopEntry.h"
#include "platform/UrlScheme.h"

#include "TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char arg0[] = "test_platform_entries";
    static char* argv[] = {arg0, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

QString readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    return QString::fromUtf8(f.readAll());
}

// Reads an Exec value back the way desktop launchers do: string escapes first,
// then the quoting rules, then "%%". Written from freedesktop.org's rules for
// the Exec key of desktop entries (version 1.5), independently of the writer.
QStringList launcherArguments(const QString& value)
{
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            const QChar n = value[++i];
            unescaped += n == 's'   ? QChar(' ')
                         : n == 'n' ? QChar('\n')
                         : n == 't' ? QChar('\t')
                         : n == 'r' ? QChar('\r')
                                    : n;
        } else {
            unescaped += value[i];
        }
    }
    QStringList args;
    QString current;
    bool inArg = false, quoted = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size() && QString("\"`$\\").contains(unescaped[i + 1]))
                current += unescaped[++i];
            else if (c == '"')
                quoted = false;
            else
                current += c;
        } else if (c == '"') {
            quoted = inArg = true;
        } else if (c == ' ') {
            if (inArg)
                args << current.replace("%%", "%");
            current.clear();
            inArg = false;
        } else {
            current += c;
            inArg = true;
        }
    }
    if (inArg)
        args << current.replace("%%", "%");
    return args;
}

class PlatformEntriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(data()));
    }

    QString config() const { return QString::fromStdString(mDir.file("config")); }
    QString data() const { return QString::fromStdString(mDir.file("data")); }
    QString autostartFile() const { return config() + "/autostart/orv.desktop"; }
    QString schemeFile() const { return data() + "/applications/orv.desktop"; }

    TempDir mDir;
};

TEST_F(PlatformEntriesTest, AutostartOnOffAndQuery)
{
    Autostart autostart(QStringLiteral("/usr/bin/orv"));
    EXPECT_EQ(autostart.entryPath(), autostartFile());
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_TRUE(autostart.setEnabled(false)); // nothing to remove

    ASSERT_TRUE(autostart.setEnabled(true));
    EXPECT_TRUE(autostart.isEnabled());
    EXPECT_EQ(readAll(autostartFile()), QStringLiteral("[Desktop Entry]\n"
                                                       "Type=Application\n"
                                                       "Name=Orv\n"
                                                       "Exec=\"/usr/bin/orv\" -m\n"
                                                       "Terminal=false\n"
                                                       "X-GNOME-Autostart-enabled=true\n"));

    // The program moved: the entry follows it.
    ASSERT_TRUE(Autostart(QStringLiteral("/opt/orv/orv")).setEnabled(true));
    EXPECT_EQ(DesktopEntry::readValue(autostartFile(), "Exec"), QStringLiteral("\"/opt/orv/orv\" -m"));

    ASSERT_TRUE(autostart.setEnabled(false));
    EXPECT_FALSE(autostart.isEnabled());
    EXPECT_FALSE(QFileInfo::exists(autostartFile()));
}

TEST_F(PlatformEntriesTest, AutostartHiddenByUserCountsAsOffAndFailuresAreReported)
{
    Autostart autostart(QStringLiteral("/usr/bin/orv"));
    ASSERT_TRUE(DesktopEntry::write(autostartFile(), {"Type=Application", "Exec=orv", "Hidden=true"}));
    EXPECT_FALSE(autostart.isEnabled());

    // The autostart folder is a file: nothing can be written there.
    ASSERT_TRUE(QFile::remove(autostartFile()));
    ASSERT_TRUE(QDir(config()).rmdir("autostart"));
    QFile blocker(config() + "/autostart");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(autostart.setEnabled(true));
    EXPECT_FALSE(autostart.isEnabled());
}

TEST_F(PlatformEntriesTest, UrlSchemeEntry)
{
    UrlScheme scheme(QStringLiteral("/usr/bin/orv"), nullptr, QStringLiteral("orv-no-such-mime-tool"));
    EXPECT_EQ(scheme.entryPath(), schemeFile());
    ASSERT_TRUE(scheme.registerScheme());
    EXPECT_EQ(readAll(schemeFile()), QStringLiteral("[Desktop Entry]\n"
                                                    "Type=Application\n"
                                                    "Name=Orv Secure Messenger\n"
                                                    "Exec=\"/usr/bin/orv\" -url %u\n"
                                                    "Terminal=false\n"
                                                    "NoDisplay=true\n"
                                                    "MimeType=x-scheme-handler/orv;\n"));
    ASSERT_TRUE(
        UrlScheme(QStringLiteral("/opt/orv"), nullptr, QStringLiteral("orv-no-such-mime-tool")).registerScheme());
    EXPECT_EQ(DesktopEntry::readValue(schemeFile(), "Exec"), QStringLiteral("\"/opt/orv\" -url %u"));
}

TEST_F(PlatformEntriesTest, UrlSchemeAsksXdgMimeWithArgumentsAsAList)
{
    const QString tool = QString::fromStdString(mDir.file("xdg-mime"));
    {
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    }
    ASSERT_TRUE(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    UrlScheme scheme(QStringLiteral("/usr/bin/orv"), nullptr, tool);
    int finished = 0;
    bool ok = false;
    QObject::connect(&scheme, &UrlScheme::signalMimeToolFinished, [&](bool result) {
        ++finished;
        ok = result;
    });
    ASSERT_TRUE(scheme.registerScheme());
    QElapsedTimer timer;
    timer.start();
    while (finished == 0 && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(finished, 1);
    EXPECT_TRUE(ok);
    EXPECT_EQ(readAll(tool + ".args"), QStringLiteral("default\norv.desktop\nx-scheme-handler/orv\n"));
}

struct PathCase {
    const char* path;
    const char* quoted; // as it stands in the file
};

TEST_F(PlatformEntriesTest, ProgramPathsWithSpecialCharactersStayOneArgument)
{
    const PathCase cases[] = {
        {"/usr/bin/orv", "\"/usr/bin/orv\""},
        {"/opt/My Apps/orv", "\"/opt/My Apps/orv\""},
        {"/tmp/a\"b\" -x/orv", "\"/tmp/a\\\\\"b\\\\\" -x/orv\""},
        {"/tmp/$HOME/`id`/orv", "\"/tmp/\\\\$HOME/\\\\`id\\\\`/orv\""},
        {"/tmp/back\\slash/orv", "\"/tmp/back\\\\\\\\slash/orv\""},
        {"/tmp/100%u/orv", "\"/tmp/100%%u/orv\""},
        {"/tmp/it's; rm -rf ~ &/orv", "\"/tmp/it's; rm -rf ~ &/orv\""},
        {"/tmp/Grüße/orv", "\"/tmp/Grüße/orv\""},
    };
    for (const PathCase& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        const QString quoted = QString::fromUtf8(c.quoted);
        SCOPED_TRACE(c.path);

        Autostart autostart(path);
        ASSERT_TRUE(autostart.setEnabled(true));
        const QString autoExec = DesktopEntry::readValue(autostartFile(), "Exec");
        EXPECT_EQ(autoExec, quoted + " -m");
        EXPECT_EQ(launcherArguments(autoExec), QStringList({path, "-m"}));

        UrlScheme scheme(path, nullptr, QStringLiteral("orv-no-such-mime-tool"));
        ASSERT_TRUE(scheme.registerScheme());
        const QString urlExec = DesktopEntry::readValue(schemeFile(), "Exec");
        EXPECT_EQ(urlExec, quoted + " -url %u");
        EXPECT_EQ(launcherArguments(urlExec), QStringList({path, "-url", "%u"}));
    }
}

TEST_F(PlatformEntriesTest, PathsWithControlCharactersAreRefused)
{
    for (const char* path : {"/tmp/new\nline/orv", "/tmp/tab\tx/orv", "/tmp/x\x7f/orv"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(DesktopEntry::execArgument(QString::fromUtf8(path)).isEmpty());
        EXPECT_FALSE(Autostart(QString::fromUtf8(path)).setEnabled(true));
        EXPECT_FALSE(QFileInfo::exists(autostartFile()));
        EXPECT_FALSE(
            UrlScheme(QString::fromUtf8(path), nullptr, QStringLiteral("orv-no-such-mime-tool")).registerScheme());
        EXPECT_FALSE(QFileInfo::exists(schemeFile()));
    }
}

} // namespace
