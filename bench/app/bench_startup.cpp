// Start-up of the program to its main window, offscreen: the time until init
// is done and until the main window's first paint, and the peak memory, for a
// first start on an empty database and for a registered account whose
// database holds 1,000,000 messages in 1,000 conversations and 10,000
// contacts (and with the contacts alone, to show what the messages add). Each iteration is a fresh process (the program starts once per
// process); the times are measured inside it from the start of main.
//
// The large database is built once and kept for later runs:
// $ORV_BENCH_DIR (default /tmp)/orv-bench-startup/large/Orv/Data/Orv.db.

#include "app/OrvAppWindows.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTables.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItemStoreDB.h"
#include "stores/ClientDatabase.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Profile.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "util/Clock.h"
#include "window/MainWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QStyleFactory>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

const int kContacts = 10000;
const int kConversations = 1000;
const int kMessagesPerConversation = 1000;
const uint64_t kFirstUserId = 5000000;

QString benchRoot()
{
    const char* dir = std::getenv("ORV_BENCH_DIR");
    return QString::fromLocal8Bit(dir && *dir ? dir : "/tmp") + "/orv-bench-startup";
}

std::vector<uint8_t> storedText(int i)
{
    Message m;
    m.writeFieldString(MessageTag::TEXT, "message number " + std::to_string(i) + " of the conversation");
    std::vector<uint8_t> data;
    TypedBinaryMemoryStream s(&data, true);
    m.writeMessageData(s, kMessageBodyVersion);
    return data;
}

// Runs in a child process: the stores are process-wide.
int buildLargeDatabase(const std::string& path, int messagesPerConversation)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    std::remove(path.c_str());
    MessageStoreDB messages;
    TransferItemStoreDB items;
    ClientDatabase database;
    MessageTables::plugInto(database, &messages, &items);
    if (!database.open(path))
        return 1;
    SQLiteDB& db = database.connection();
    Profile profile;
    database.loadCaches(&profile);
    profile.setClientId(4242);
    profile.setClientName("bench");
    profile.setUserId(4243);
    profile.setAddress("bench*orv");
    if (!profile.store())
        return 2;

    db.exec("PRAGMA cache_size=-262144;");
    db.exec("BEGIN;");
    const int64_t now = Clock::currentTimeMillis();
    for (int i = 0; i < kContacts; ++i) {
        auto c = std::make_unique<Contact>();
        c->setAddress("contact" + std::to_string(i) + "*orv");
        c->setSecretKey(std::vector<uint8_t>(32, uint8_t(i + 1)));
        c->setRemotePublicKey(std::vector<uint8_t>(32, uint8_t(i + 2)));
        c->setUserId(kFirstUserId + uint64_t(i));
        c->setTrustLevel(50);
        c->setCreateTime(now);
        c->setUpdateTime(now);
        ContactData card;
        card.getName().setText("Contact " + std::to_string(i));
        c->setContactData(card);
        if (!getContactStore()->store(c.get()))
            return 4;
    }
    SQLiteDBQuery q =
        db.prepare("insert into messages(range, client_id, user_id, group_id, item_id, message_state, create_time, "
                   "transfer_time, message_type, version, data) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    const int64_t base = 1500000000000LL;
    for (int conv = 0; conv < kConversations; ++conv) {
        const uint64_t user = kFirstUserId + uint64_t(conv);
        for (int i = 0; i < messagesPerConversation; ++i) {
            const int64_t time = base + int64_t(i) * 60000 + conv;
            uint32_t state = i % 100 == 99 ? MessageState::RECEIVED
                             : i % 2       ? MessageState::READ
                                           : MessageState::DELIVERED;
            q.bindInt(1, MessageRange::CONTACT);
            q.bindInt64(2, 0);
            q.bindInt64(3, int64_t(user));
            q.bindInt64(4, 0);
            q.bindInt64(5, int64_t((user << 24) + uint64_t(i)));
            q.bindInt(6, int32_t(state));
            q.bindInt64(7, time);
            q.bindInt64(8, time + 5);
            q.bindInt(9, int32_t(MessageType::TEXT));
            q.bindInt(10, kMessageBodyVersion);
            q.bindBlob(11, storedText(i));
            q.execute();
        }
    }
    q.finalize();
    return db.exec("COMMIT;") ? 0 : 3;
}

// Ends the event loop at the main window's first paint.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QElapsedTimer& since) : mSince(since) {}
    qint64 paintMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (paintMs < 0 && event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* app = qobject_cast<OrvApp*>(QCoreApplication::instance());
            auto* widget = static_cast<QWidget*>(watched);
            if (app && app->mainWindow() && widget->window() == app->mainWindow()) {
                paintMs = mSince.elapsed();
                QTimer::singleShot(0, [] { QCoreApplication::quit(); });
            }
        }
        return false;
    }

private:
    QElapsedTimer& mSince;
};

// One start of the program in this process, as main does it.
int startOnce()
{
    QElapsedTimer since;
    since.start();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);
    static int argc = 1;
    static char name[] = "orv";
    static char* argv[] = {name, nullptr};
    qint64 initMs = 0;
    qint64 paintMs = 0;
    {
        OrvAppWindows app(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        FirstPaint watch(since);
        app.installEventFilter(&watch);
        if (!app.init())
            return 4;
        initMs = since.elapsed();
        QTimer::singleShot(30000, [] { QCoreApplication::quit(); });
        app.exec();
        paintMs = watch.paintMs;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("init_ms=%lld paint_ms=%lld peak_kb=%ld\n", static_cast<long long>(initMs),
                static_cast<long long>(paintMs), usage.ru_maxrss);
    return paintMs < 0 ? 5 : 0;
}

QString selfPath;

QProcessEnvironment environmentFor(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/.config");
    env.insert("XDG_DATA_HOME", home + "/.local/share");
    env.insert("XDG_RUNTIME_DIR", home + "/run");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // A service that is not there: the start-up job's connection attempts stay on this machine.
    env.insert("ORV_CONFIG", home + "/service.conf");
    return env;
}

bool prepareHome(const QString& home)
{
    QDir().mkpath(home + "/run");
    QFile::setPermissions(home + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile conf(home + "/service.conf");
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write("service.host1=127.0.0.1\nservice.host2=127.0.0.1\nservice.port=1\nfilestore.host=127.0.0.1\n");
    return true;
}

bool runChild(const QString& home, const QStringList& args, QString* output, int timeoutMs)
{
    QProcess child;
    child.setProcessEnvironment(environmentFor(home));
    child.start(selfPath, args);
    if (!child.waitForFinished(timeoutMs))
        return false;
    *output = QString::fromUtf8(child.readAllStandardOutput());
    return child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

void runStartups(benchmark::State& state, const QString& home, bool fresh)
{
    double initSum = 0, paintSum = 0, peakMax = 0;
    int runs = 0;
    for (auto _ : state) {
        if (fresh) {
            QDir(home + "/Orv").removeRecursively();
            QDir(home + "/.config").removeRecursively();
        }
        QString out;
        if (!runChild(home, {"--start"}, &out, 120000))
            return state.SkipWithError(("start failed: " + out).toStdString().c_str());
        auto value = [&](const char* key) {
            int at = out.indexOf(QLatin1String(key));
            return at < 0 ? -1.0 : out.mid(at + int(std::strlen(key))).section(' ', 0, 0).trimmed().toDouble();
        };
        double paint = value("paint_ms=");
        state.SetIterationTime(paint / 1000.0);
        initSum += value("init_ms=");
        paintSum += paint;
        peakMax = std::max(peakMax, value("peak_kb=") / 1024.0);
        ++runs;
    }
    if (runs > 0) {
        state.counters["init_ms"] = initSum / runs;
        state.counters["first_paint_ms"] = paintSum / runs;
        state.counters["peak_MiB"] = peakMax;
    }
}

void BM_StartupEmptyDatabase(benchmark::State& state)
{
    const QString home = benchRoot() + "/empty";
    if (!prepareHome(home))
        return state.SkipWithError("no home folder");
    runStartups(state, home, true);
}

// A registered account with the contacts, and with `messagesPerConversation`
// messages in each of the first 1,000 conversations.
void startupWithAccount(benchmark::State& state, const QString& name, int messagesPerConversation)
{
    const QString home = benchRoot() + "/" + name;
    if (!prepareHome(home))
        return state.SkipWithError("no home folder");
    const QString db = home + "/Orv/Data/Orv.db";
    const QString built = home + "/built-" + QString::number(kContacts) + "-" + QString::number(kConversations) + "x" +
                          QString::number(messagesPerConversation);
    if (!QFile::exists(built)) {
        QDir().mkpath(home + "/Orv/Data");
        QString out;
        QElapsedTimer t;
        t.start();
        if (!runChild(home, {"--build", db, QString::number(messagesPerConversation)}, &out, 1800000))
            return state.SkipWithError("building the database failed");
        std::fprintf(stderr, "built %s in %.1f s\n", db.toUtf8().constData(), double(t.elapsed()) / 1000.0);
        QFile(built).open(QIODevice::WriteOnly);
    }
    runStartups(state, home, false);
}

void BM_StartupLargeDatabase(benchmark::State& state)
{
    startupWithAccount(state, "large", kMessagesPerConversation);
}

// The same contacts without messages: what start-up costs beyond them grows
// with the messages.
void BM_StartupContactsOnly(benchmark::State& state)
{
    startupWithAccount(state, "contacts", 0);
}

BENCHMARK(BM_StartupEmptyDatabase)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupContactsOnly)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupLargeDatabase)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--start") == 0)
        return startOnce();
    if (argc >= 4 && std::strcmp(argv[1], "--build") == 0)
        return buildLargeDatabase(argv[2], std::atoi(argv[3]));
    {
        int qargc = 1;
        QCoreApplication probe(qargc, argv);
        selfPath = QCoreApplication::applicationFilePath();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
