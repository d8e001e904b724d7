// The real program binary, started as a user would start it: each program has
// a home folder of its own (data, settings, instance channel), offscreen.
#include "ClientTestSupport.h"

#include "TempDir.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_orv_program";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A home folder for one program: its own data, settings and instance channel.
class Home {
public:
    Home()
    {
        QDir().mkpath(path() + "/run");
        ::chmod((path() + "/run").toUtf8().constData(), 0700);
    }
    QString path() const { return QString::fromStdString(mDir.path()); }
    std::string file(const std::string& name) const { return mDir.file(name); }

    QProcessEnvironment environment(const std::string& config = std::string()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", path());
        env.insert("XDG_CONFIG_HOME", path() + "/.config");
        env.insert("XDG_DATA_HOME", path() + "/.local/share");
        env.insert("XDG_CACHE_HOME", path() + "/.cache");
        env.insert("XDG_RUNTIME_DIR", path() + "/run");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The toolkit's offscreen screen outlives exit; only full stacks name it.
        env.insert("LSAN_OPTIONS", QStringLiteral("suppressions=" ORV_GUI_LSAN_SUPPRESSIONS
                                                  ":print_suppressions=0:fast_unwind_on_malloc=0"));
        if (config.empty())
            env.remove("ORV_CONFIG");
        else
            env.insert("ORV_CONFIG", QString::fromStdString(config));
        return env;
    }

private:
    TempDir mDir;
};

class Program {
public:
    Program(const Home& home, const QStringList& args, const std::string& config = std::string())
        : Program(home.environment(config), args)
    {
    }
    Program(const QProcessEnvironment& environment, const QStringList& args)
    {
        mProcess.setProcessEnvironment(environment);
        mProcess.setProcessChannelMode(QProcess::ForwardedChannels);
        mProcess.start(QStringLiteral(ORV_PROGRAM), args);
    }
    ~Program()
    {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(10000);
        }
    }
    // The exit code, or -1 when it did not end in time or crashed.
    int waitExit(int timeoutMs = 60000)
    {
        if (!mProcess.waitForFinished(timeoutMs))
            return -1;
        return mProcess.exitStatus() == QProcess::NormalExit ? mProcess.exitCode() : -1;
    }
    bool running() { return mProcess.state() != QProcess::NotRunning; }

private:
    QProcess mProcess;
};

bool waitForFile(const std::string& path, const std::string& part, int timeoutMs = 60000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        if (contains(readFile(path), part))
            return true;
        QThread::msleep(50);
    }
    return false;
}

int runToEnd(const Home& home, const QStringList& args, const std::string& config = std::string())
{
    Program p(home, args, config);
    return p.waitExit();
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

TEST_F(ProgramTest, ShutdownWithoutARunningInstanceEndsAtOnceTouchingNothing)
{
    Home home;
    EXPECT_EQ(runToEnd(home, {"-shutdown"}), 0);
    EXPECT_FALSE(QDir(home.path() + "/Orv").exists());
    EXPECT_FALSE(QFile::exists(home.path() + "/.config/orv.conf"));
    EXPECT_EQ(runToEnd(home, {"-firewall"}), 0);
    EXPECT_FALSE(QDir(home.path() + "/Orv").exists());
}

TEST_F(ProgramTest, LaterStartsHandTheirRequestToTheRunningInstance)
{
    Home home;
    const std::string log = home.file("orv.log");
    Program first(home, {"-log", QString::fromStdString(log)});
    ASSERT_TRUE(waitForFile(log, "Applying Settings... ")) << readFile(log);
    EXPECT_TRUE(QFileInfo(home.path() + "/Orv/Data").exists());
    EXPECT_EQ(QFileInfo(home.path() + "/Orv/Data").permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther | QFileDevice::ExeGroup),
              QFileDevice::Permissions());

    EXPECT_EQ(runToEnd(home, {}), 0);
    EXPECT_EQ(runToEnd(home, {"-url", "orv://x?join=abcdef0123456789"}), 0);
    ASSERT_TRUE(waitForFile(log, "InstanceServer: CMD URL: orv://x?join=abcd...")) << readFile(log);
    std::string text = readFile(log);
    size_t shows = 0;
    for (size_t at = text.find("InstanceServer: CMD maximize App"); at != std::string::npos;
         at = text.find("InstanceServer: CMD maximize App", at + 1))
        ++shows;
    EXPECT_EQ(shows, 2u);
    EXPECT_FALSE(contains(text, "abcdef0123456789"));

    EXPECT_EQ(runToEnd(home, {"-shutdown"}), 0);
    EXPECT_EQ(first.waitExit(), 0);
    text = readFile(log);
    size_t shutdown = text.find("---- Shutdown ----");
    size_t aboutToQuit = text.find("---- AboutToQuit ----");
    size_t deinit = text.find("---- Deinit ----");
    ASSERT_NE(shutdown, std::string::npos) << text;
    ASSERT_NE(aboutToQuit, std::string::npos) << text;
    ASSERT_NE(deinit, std::string::npos) << text;
    EXPECT_LT(shutdown, aboutToQuit);
    EXPECT_LT(aboutToQuit, deinit);
}

// The instance channel follows the runtime folder, the database the home: a
// start for the same home without XDG_RUNTIME_DIR finds the running program
// beside its database and hands its request over instead of running too.
TEST_F(ProgramTest, AStartWithAnotherRuntimeFolderHandsOverToTheProgramOfItsData)
{
    Home home;
    const std::string log = home.file("orv.log");
    Program first(home, {"-log", QString::fromStdString(log)});
    ASSERT_TRUE(waitForFile(log, "Applying Settings... ")) << readFile(log);
    QProcessEnvironment elsewhere = home.environment();
    elsewhere.remove("XDG_RUNTIME_DIR");
    const std::string log2 = home.file("second.log");
    {
        Program second(elsewhere, {"-log", QString::fromStdString(log2), "-url", "orv:?orv=bob*123456"});
        EXPECT_EQ(second.waitExit(), 0);
    }
    ASSERT_TRUE(waitForFile(log, "InstanceServer: CMD URL: ")) << readFile(log);
    EXPECT_TRUE(contains(readFile(log), "InstanceServer: CMD maximize App"));
    const std::string text2 = readFile(log2);
    EXPECT_TRUE(contains(text2, "Orv Instance already running for ")) << text2;
    EXPECT_FALSE(contains(text2, "Applying Settings")) << text2;
    EXPECT_TRUE(first.running());

    // "-shutdown" from there reaches it too; then the data is free for a start there.
    {
        Program stop(elsewhere, {"-shutdown"});
        EXPECT_EQ(stop.waitExit(), 0);
    }
    EXPECT_EQ(first.waitExit(), 0);
    const std::string log3 = home.file("third.log");
    Program third(elsewhere, {"-log", QString::fromStdString(log3)});
    ASSERT_TRUE(waitForFile(log3, "Applying Settings... ")) << readFile(log3);
    {
        Program stop(elsewhere, {"-shutdown"});
        EXPECT_EQ(stop.waitExit(), 0);
    }
    EXPECT_EQ(third.waitExit(), 0);
}

TEST_F(ProgramTest, AForgedLineInACommandUrlStaysInsideItsOwnLine)
{
    Home home;
    const std::string log = home.file("orv.log");
    Program first(home, {"-log", QString::fromStdString(log)});
    ASSERT_TRUE(waitForFile(log, "Applying Settings... ")) << readFile(log);
    EXPECT_EQ(runToEnd(home, {"-url", "orv:?orv=x*12345\nCmd: FORGED LOG LINE\x1b[2J"}), 0);
    ASSERT_TRUE(waitForFile(log, "FORGED LOG LINE")) << readFile(log);
    EXPECT_EQ(runToEnd(home, {"-shutdown"}), 0);
    EXPECT_EQ(first.waitExit(), 0);
    std::istringstream lines(readFile(log));
    std::string line;
    int carrying = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.rfind("Cmd: FORGED", 0), 0u) << line;
        EXPECT_FALSE(contains(line, "\x1b")) << line;
        if (contains(line, "FORGED LOG LINE")) {
            ++carrying;
            EXPECT_TRUE(contains(line, "\\nCmd: FORGED LOG LINE\\x1b[2J")) << line;
        }
    }
    EXPECT_GE(carrying, 1);
}

// Messages waiting when the program quits stay queued in its database and go
// out when it starts again.
class ProgramQueueTest : public ClientNetwork {
protected:
    void SetUp() override
    {
        application();
        ClientNetwork::SetUp();
    }
};

TEST_F(ProgramQueueTest, ShutdownWithMessagesPendingLeavesThemQueuedAndTheNextStartSendsThem)
{
    // Alice's account is made by a driver on a database that then becomes the program's.
    Account alice = registerAccount(spawn("alice"), "alice");
    Account bob = registerAccount(spawn("bob"), "bob");
    makeContacts(alice, bob);
    alice.driver->call("stop_services");
    const std::string text = "written before the restart";
    const uint64_t item =
        ClientDriver::numField(alice.driver->call("send_text " + bob.address + " " + ClientDriver::hex(text)), "item");
    ASSERT_NE(item, 0u);
    ASSERT_EQ(messageState(*alice.driver, item), 1); // QUEUED
    ASSERT_TRUE(alice.driver->quit(30000));

    Home home;
    ASSERT_TRUE(QDir().mkpath(home.path() + "/Orv/Data"));
    const std::string database = home.path().toStdString() + "/Orv/Data/Orv.db";
    ASSERT_TRUE(QFile::copy(QString::fromStdString(dbPath("alice")), QString::fromStdString(database)));
    const std::string stateQuery = "sqlite3 '" + database + "' 'SELECT message_state FROM messages WHERE item_id = " +
                                   std::to_string(int64_t(item)) + "'";
    auto stateInDatabase = [&] {
        std::string out;
        FILE* p = popen(stateQuery.c_str(), "r");
        char buffer[64];
        while (p && fgets(buffer, sizeof(buffer), p))
            out += buffer;
        if (p)
            pclose(p);
        return out;
    };
    ASSERT_EQ(stateInDatabase(), "1\n");

    // First start: the service cannot be reached; quitting keeps the message queued.
    std::string unreachable = home.file("unreachable.conf");
    {
        std::string config =
            std::regex_replace(readFile(mConfigPath), std::regex("service\\.port=\\d+"), "service.port=1");
        std::ofstream(unreachable) << config;
    }
    const std::string log1 = home.file("first.log");
    {
        Program program(home, {"-log", QString::fromStdString(log1)}, unreachable);
        ASSERT_TRUE(waitForFile(log1, "Applying Settings... ")) << readFile(log1);
        // The start-up job starts the services, which requeue the message.
        QThread::msleep(2000);
        EXPECT_EQ(runToEnd(home, {"-shutdown"}, unreachable), 0);
        EXPECT_EQ(program.waitExit(), 0);
    }
    EXPECT_TRUE(contains(readFile(log1), "---- Deinit ----"));
    EXPECT_EQ(stateInDatabase(), "1\n");

    // Second start against the service: the message reaches Bob.
    size_t mark = bob.driver->mark();
    const std::string log2 = home.file("second.log");
    Program program(home, {"-log", QString::fromStdString(log2)}, mConfigPath);
    EXPECT_FALSE(bob.driver->waitEvent({"received", "item=" + std::to_string(item)}, 90000, mark).empty())
        << readFile(log2);
    EXPECT_EQ(runToEnd(home, {"-shutdown"}, mConfigPath), 0);
    EXPECT_EQ(program.waitExit(), 0);
    EXPECT_NE(stateInDatabase(), "1\n");
}

} // namespace
