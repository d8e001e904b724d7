// The sidebar on a large account: 10,000 contacts and 1,000 groups whose
// conversations hold 1,000,000 messages (90 per contact, 100 per group, one in
// fifty unread). Measured, offscreen: filling the contact and group lists,
// re-sorting after one new message, painting one screen of rows; the memory the
// filled lists take is reported as "rss_MB".
//
// The database file is built once and kept: $ORV_BENCH_DIR (default
// /tmp)/orv-bench-sidebar-1.db.

#include "app/OrvApp.h"
#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "shell/Resources.h"
#include "sidebar/ContactsModel.h"
#include "sidebar/DragDropListView.h"
#include "sidebar/GroupsModel.h"
#include "sidebar/ItemBase.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "util/Clock.h"
#include "window/MainWindow.h"

#include <QImage>
#include <QPainter>
#include <QStyleFactory>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

const int kContacts = 10000;
const int kGroups = 1000;
const int kPerContact = 90;
const int kPerGroup = 100;
const int64_t kBase = 1500000000000LL;

class BenchApp : public OrvApp {
public:
    using OrvApp::OrvApp;
    void updateUnreadBadge() override {}
    void setAutostart(bool) override {}
    void registerUrlScheme() override {}
    void showFileInExplorer(const QString&) override {}
};

std::string databasePath()
{
    const char* dir = std::getenv("ORV_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/orv-bench-sidebar-1.db";
}

double rssMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * 4096.0 / (1024.0 * 1024.0);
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

bool build(SQLiteDB& db)
{
    int64_t start = Clock::elapsedMillis();
    db.exec("PRAGMA cache_size=-262144;");
    db.exec("BEGIN;");
    for (int i = 0; i < kContacts; ++i) {
        Contact* c = getOrCreateContact("user" + std::to_string(i) + "*bench");
        c->setUserId(uint64_t(100000 + i));
        c->setTrustLevel(50);
        c->setCardName("Contact " + std::to_string(i));
        c->store();
    }
    for (int i = 0; i < kGroups; ++i) {
        Group* g = getOrCreateGroup(uint64_t(900000 + i));
        g->setName("Group " + std::to_string(i));
        g->setRole(100);
        g->store();
    }
    SQLiteDBQuery q =
        db.prepare("insert into messages(range, client_id, user_id, group_id, item_id, message_state, create_time, "
                   "transfer_time, message_type, version, data) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    uint64_t item = 1;
    auto insert = [&](uint32_t range, uint64_t user, uint64_t group, int i, int64_t time) {
        q.bindInt(1, int32_t(range));
        q.bindInt64(2, 0);
        q.bindInt64(3, int64_t(user));
        q.bindInt64(4, int64_t(group));
        q.bindInt64(5, int64_t(item++));
        q.bindInt(6, int32_t(i % 50 == 49 ? MessageState::RECEIVED : MessageState::READ));
        q.bindInt64(7, time);
        q.bindInt64(8, time + 5);
        q.bindInt(9, int32_t(MessageType::TEXT));
        q.bindInt(10, kMessageBodyVersion);
        q.bindBlob(11, storedText(i));
        q.execute();
    };
    for (int i = 0; i < kPerContact; ++i)
        for (int c = 0; c < kContacts; ++c)
            insert(MessageRange::CONTACT, uint64_t(100000 + c), 0, i, kBase + int64_t(i) * 100000 + c);
    for (int i = 0; i < kPerGroup; ++i)
        for (int g = 0; g < kGroups; ++g)
            insert(MessageRange::GROUP, uint64_t(100000 + (g % kContacts)), uint64_t(900000 + g), i,
                   kBase + int64_t(i) * 100000 + g);
    q.finalize();
    bool ok = db.exec("COMMIT;");
    std::printf("built the sidebar database: %d contacts, %d groups, %d messages in %.1f s\n", kContacts, kGroups,
                kContacts * kPerContact + kGroups * kPerGroup, double(Clock::elapsedMillis() - start) / 1000.0);
    return ok;
}

struct Fixture {
    std::unique_ptr<BenchApp> app;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<Sidebar> sidebar;
    bool ok = false;
    int64_t nextItem = 50000000;

    Fixture()
    {
        static int argc = 1;
        static char name[] = "bench_sidebar";
        static char* argv[] = {name, nullptr};
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        app = std::make_unique<BenchApp>(argc, argv);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        initOrvResources();
        std::string path = databasePath();
        bool existed = std::ifstream(path).good();
        if (!app->client().openDatabase(path))
            return;
        SQLiteDB& db = app->client().database().connection();
        if (!existed || db.queryInt("select count(*) from messages where item_id < 50000000;", 0) !=
                            kContacts * kPerContact + kGroups * kPerGroup) {
            db.exec("delete from messages;");
            if (!build(db))
                return;
        } else if (!app->client().database().loadCaches(nullptr)) {
            return;
        }
        // Messages of earlier re-sort runs go.
        db.exec("delete from messages where item_id >= 50000000;");
        window = std::make_unique<MainWindow>(app.get());
        sidebar = std::make_unique<Sidebar>();
        sidebar->init(window.get(), nullptr);
        sidebar->resize(288, 700);
        ok = true;
    }
    static Fixture& get()
    {
        static Fixture f;
        return f;
    }
};

void BM_FillContacts(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    double before = rssMegabytes();
    for (auto _ : state)
        f.sidebar->updateContacts();
    state.counters["rows"] = f.sidebar->contactsModel()->rowCount();
    state.counters["rss_MB"] = rssMegabytes() - before;
}

// The store's share of a contact fill, asked one conversation at a time: the
// latest message of each (two lookups and a load) and the batched unread counts.
void BM_ContactQueriesOnly(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    MessageStoreDB& store = f.app->client().messageStore();
    std::vector<Contact*> all;
    listContacts(all);
    for (auto _ : state) {
        for (Contact* c : all) {
            uint64_t id = store.getLatestItemForUser(c, false);
            benchmark::DoNotOptimize(id ? store.find(id) : nullptr);
        }
        benchmark::DoNotOptimize(store.countUnreadByUser());
    }
}

// The store's share of a contact fill as the sidebar asks it: the latest
// messages and the unread counts of all conversations, one query each.
void BM_ContactQueriesBatched(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    MessageStoreDB& store = f.app->client().messageStore();
    std::vector<Contact*> all;
    listContacts(all);
    for (auto _ : state) {
        std::vector<uint64_t> ids;
        for (Contact* c : all)
            ids.push_back(c->getUserId());
        benchmark::DoNotOptimize(store.loadLatestForUsers(ids));
        benchmark::DoNotOptimize(store.countUnreadByUser());
    }
}

// The batched latest messages as the first fill after a start meets them: no
// record cached yet, every row read into a new one.
void BM_ContactLatestUncached(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    std::vector<Contact*> all;
    listContacts(all);
    std::vector<uint64_t> ids;
    for (Contact* c : all)
        ids.push_back(c->getUserId());
    for (auto _ : state) {
        state.PauseTiming();
        auto fresh = std::make_unique<MessageStoreDB>();
        fresh->setDatabase(&f.app->client().database().connection());
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->loadLatestForUsers(ids));
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}

// The same with one unread count per row, as each row would ask on its own.
void BM_UnreadPerRow(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    MessageStoreDB& store = f.app->client().messageStore();
    std::vector<Contact*> all;
    listContacts(all);
    for (auto _ : state) {
        int total = 0;
        for (Contact* c : all)
            total += store.countUnreadForUser(c);
        benchmark::DoNotOptimize(total);
    }
}

void BM_UnreadBatched(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    MessageStoreDB& store = f.app->client().messageStore();
    for (auto _ : state)
        benchmark::DoNotOptimize(store.countUnreadByUser());
}

void BM_FillGroups(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    for (auto _ : state)
        f.sidebar->updateGroups();
    state.counters["rows"] = f.sidebar->groupsModel()->rowCount();
}

// A new message for the contact at the bottom of the list moves it to the top.
void BM_ResortAfterOneMessage(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    if (f.sidebar->contactsModel()->rowCount() == 0)
        f.sidebar->updateContacts();
    MessageStoreDB& store = f.app->client().messageStore();
    int64_t time = kBase + 1000000000LL;
    for (auto _ : state) {
        state.PauseTiming();
        ContactsModel* m = f.sidebar->contactsModel();
        Contact* last = m->itemAt(m->rowCount() - 1)->getContact();
        auto* message = new Message();
        message->setItemId(uint64_t(++f.nextItem));
        message->setRange(MessageRange::CONTACT);
        message->setType(MessageType::TEXT);
        message->setUserId(last->getUserId());
        message->setState(MessageState::RECEIVED, false, false);
        message->setCreateTime(uint64_t(time++));
        message->writeFieldString(MessageTag::TEXT, "new");
        store.store(message, true);
        state.ResumeTiming();
        f.sidebar->updateContact(last);
        if (m->itemAt(0)->getContact() != last)
            return state.SkipWithError("row did not move up");
    }
}

void BM_PaintOneScreen(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    if (f.sidebar->contactsModel()->rowCount() == 0)
        f.sidebar->updateContacts();
    f.sidebar->show();
    QApplication::processEvents();
    QImage target(f.sidebar->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter painter(&target);
        f.sidebar->render(&painter);
    }
}

} // namespace

BENCHMARK(BM_FillContacts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContactQueriesOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContactQueriesBatched)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ContactLatestUncached)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnreadPerRow)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnreadBatched)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FillGroups)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ResortAfterOneMessage)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PaintOneScreen)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
#include "sidebar/ItemContact.h"
namespace {
void BM_RowWidgetsOnly(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    std::vector<Contact*> all;
    listContacts(all);
    for (auto _ : state) {
        std::vector<ItemContact*> rows;
        for (Contact* c : all) {
            auto* item = new ItemContact(f.app.get());
            if (state.range(0) > 0) {
                item->setKnownUnread(0);
                item->setContact(c);
            }
            if (state.range(0) > 1)
                item->setLatestMessage(nullptr);
            QCoreApplication::removePostedEvents(item, 0);
            for (QObject* child : item->children())
                QCoreApplication::removePostedEvents(child, 0);
            rows.push_back(item);
        }
        for (ItemContact* r : rows)
            delete r;
    }
}
} // namespace
BENCHMARK(BM_RowWidgetsOnly)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
