// The conversation view on a conversation of 1,000,000 messages: opening it to
// the first paint of the newest page, reading one page back, adding a message
// while 300 items are shown and after 2,000 arrived, the heap per shown item,
// the item of each kind of text a peer may send (each must stay under 50 ms),
// and the emoticon markup of a text with and without emoticons.
//
// The database file is built once and kept: $ORV_BENCH_DIR (default /tmp)/
// orv-bench-conversation-1.db.

#include "composer/Emoticons.h"
#include "conversation/StreamViewFrame.h"
#include "conversation/StreamViewItem.h"
#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTables.h"
#include "messages/TransferItemStoreDB.h"
#include "stores/ClientDatabase.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <QApplication>
#include <QDateTime>
#include <QScrollBar>

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const uint64_t kUser = 1001;
const int kCount = 1000000;

std::string databasePath()
{
    const char* dir = std::getenv("ORV_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/orv-bench-conversation-1.db";
}

std::vector<uint8_t> storedText(int i)
{
    Message m;
    m.writeFieldString(MessageTag::TEXT, "message number " + std::to_string(i) +
                                             " of the conversation, with a link https://example.org/" +
                                             std::to_string(i));
    std::vector<uint8_t> data;
    TypedBinaryMemoryStream s(&data, true);
    m.writeMessageData(s, kMessageBodyVersion);
    return data;
}

bool buildDatabase(const std::string& path)
{
    std::remove(path.c_str());
    MessageStoreDB messages;
    TransferItemStoreDB items;
    ClientDatabase database;
    MessageTables::plugInto(database, &messages, &items);
    if (!database.open(path))
        return false;
    SQLiteDB& db = database.connection();
    db.exec("PRAGMA cache_size=-262144;");
    db.exec("BEGIN;");
    SQLiteDBQuery q =
        db.prepare("insert into messages(range, client_id, user_id, group_id, item_id, message_state, create_time, "
                   "transfer_time, message_type, version, data) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    const int64_t newest = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kCount; ++i) {
        const int64_t time = newest - int64_t(kCount - i) * 60000;
        q.bindInt(1, MessageRange::CONTACT);
        q.bindInt64(2, 0);
        q.bindInt64(3, int64_t(kUser));
        q.bindInt64(4, 0);
        q.bindInt64(5, int64_t(kUser << 40) + i);
        q.bindInt(6, int32_t(i % 2 ? MessageState::READ : MessageState::DELIVERED));
        q.bindInt64(7, time);
        q.bindInt64(8, time + 5);
        q.bindInt(9, int32_t(MessageType::TEXT));
        q.bindInt(10, kMessageBodyVersion);
        q.bindBlob(11, storedText(i));
        q.execute();
    }
    q.finalize();
    return db.exec("COMMIT;");
}

struct Fixture {
    std::string path = databasePath();
    MessageStoreDB messages;
    TransferItemStoreDB items;
    ClientDatabase database;
    Contact* peer = nullptr;
    bool ok = false;

    Fixture()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        bool usable = false;
        {
            SQLiteDB probe;
            if (probe.open(path, 0, nullptr)) {
                try {
                    usable = probe.userVersion() == ClientDatabase::kSchemaVersion &&
                             probe.queryInt("select count(*) from messages;", 0) == kCount;
                } catch (const SQLiteDBException&) {
                }
            }
        }
        if (!usable && !buildDatabase(path))
            return;
        MessageTables::plugInto(database, &messages, &items);
        ok = database.open(path);
        auto* c = new Contact();
        c->setAddress("peer*1001");
        c->setUserId(kUser);
        c->setTrustLevel(50);
        getContactStore()->add(c);
        peer = c;
        fillEmoticonTable();
    }
    static Fixture& get()
    {
        static Fixture* f = new Fixture();
        return *f;
    }
};

// Whether the fixture has its database; without it the benchmark is skipped.
bool has(const Fixture& f, benchmark::State& state)
{
    if (!f.ok)
        state.SkipWithError("no database");
    return f.ok;
}

// The conversation view at the size every benchmark here measures, shown.
struct ShownFrame : StreamViewFrame {
    ShownFrame()
    {
        resize(480, 700);
        show();
    }
};

void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
    // As the program's event loop does: items dropped above the view go.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

size_t heapInUse()
{
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// From openConversation to the first paint of the newest page.
void BM_OpenNewestPage(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!has(f, state))
        return;
    ShownFrame frame;
    for (auto _ : state) {
        frame.openConversation(&f.messages, nullptr, nullptr, nullptr, false);
        frame.openConversation(&f.messages, nullptr, f.peer, nullptr, false);
        settle();
        benchmark::DoNotOptimize(frame.grab());
    }
    state.counters["items"] = double(frame.itemCount());
}

// One page of 30 older messages read, laid out and painted, with up to
// range(0) items shown before it (the view is opened again beyond that).
void BM_PageBack(benchmark::State& state)
{
    const size_t limit = size_t(state.range(0));
    Fixture& f = Fixture::get();
    if (!has(f, state))
        return;
    ShownFrame frame;
    frame.openConversation(&f.messages, nullptr, f.peer, nullptr, true);
    settle();
    for (auto _ : state) {
        const size_t before = frame.itemCount();
        frame.verticalScrollBar()->setValue(0);
        settle();
        benchmark::DoNotOptimize(frame.grab());
        if (frame.itemCount() <= before) {
            state.SkipWithError("no page read");
            break;
        }
        if (frame.itemCount() >= limit) {
            state.PauseTiming();
            frame.openConversation(&f.messages, nullptr, f.peer, nullptr, true);
            settle();
            state.ResumeTiming();
        }
    }
}

// One new message appended while 300 items are shown.
void BM_AddMessageWith300Shown(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!has(f, state))
        return;
    ShownFrame frame;
    const size_t heapBefore = heapInUse();
    frame.openConversation(&f.messages, nullptr, f.peer, nullptr, true);
    settle();
    while (frame.itemCount() < 300) {
        frame.verticalScrollBar()->setValue(0);
        settle();
    }
    const size_t shown = frame.itemCount();
    const size_t heapAfter = heapInUse();
    uint64_t next = (uint64_t(9) << 40);
    std::vector<std::unique_ptr<Message>> made;
    for (auto _ : state) {
        state.PauseTiming();
        auto m = std::make_unique<Message>();
        m->setItemId(++next);
        m->setRange(MessageRange::CONTACT);
        m->setUserId(kUser);
        m->setType(MessageType::TEXT);
        m->setState(MessageState::QUEUED, false, false);
        m->setCreateTime(uint64_t(QDateTime::currentMSecsSinceEpoch()));
        m->writeFieldString(MessageTag::TEXT, "a new message");
        state.ResumeTiming();
        frame.addMessage(m.get());
        settle();
        made.push_back(std::move(m));
    }
    state.counters["shown"] = double(shown);
    state.counters["heap_per_item_bytes"] = shown ? double(heapAfter - heapBefore) / double(shown) : 0;
    frame.clear();
}

std::unique_ptr<Message> newText(uint64_t id, const std::string& text)
{
    auto m = std::make_unique<Message>();
    m->setItemId(id);
    m->setRange(MessageRange::CONTACT);
    m->setUserId(kUser);
    m->setType(MessageType::TEXT);
    m->setState(MessageState::RECEIVED, false, false);
    m->setCreateTime(uint64_t(QDateTime::currentMSecsSinceEpoch()));
    m->writeFieldString(MessageTag::TEXT, text);
    return m;
}

// One new message appended to the open conversation, laid out and painted,
// after range(0) messages arrived while it was open (the view following the
// end, as when a peer floods it).
void BM_AddMessageAfterArrivals(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!has(f, state))
        return;
    ShownFrame frame;
    frame.openConversation(&f.messages, nullptr, f.peer, nullptr, true);
    settle();
    uint64_t next = (uint64_t(10) << 40);
    std::vector<std::unique_ptr<Message>> made;
    for (int64_t i = 0; i < state.range(0); ++i) {
        made.push_back(newText(++next, "arrived " + std::to_string(i)));
        frame.addMessage(made.back().get());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    settle();
    for (auto _ : state) {
        state.PauseTiming();
        made.push_back(newText(++next, "a new message"));
        state.ResumeTiming();
        frame.addMessage(made.back().get());
        settle();
        benchmark::DoNotOptimize(frame.viewport()->grab());
    }
    state.counters["arrived"] = double(state.range(0));
    state.counters["items_kept"] = double(frame.itemCount());
    frame.clear();
}

// Building, laying out and painting the item of one text a peer may send.
void itemOfText(benchmark::State& state, const std::string& text)
{
    fillEmoticonTable();
    ShownFrame frame;
    settle();
    uint64_t next = (uint64_t(11) << 40);
    for (auto _ : state) {
        state.PauseTiming();
        auto m = newText(++next, text);
        state.ResumeTiming();
        frame.addMessage(m.get());
        settle();
        benchmark::DoNotOptimize(frame.viewport()->grab());
        state.PauseTiming();
        frame.removeMessage(m.get());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(text.size());
}

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    out.reserve(piece.size() * size_t(times));
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

void BM_ItemTenThousandEmoticons(benchmark::State& state)
{
    itemOfText(state, repeated("\xf0\x9f\x98\x80", 10000));
}

// 8,190 bytes: as many as the composer lets through.
void BM_ItemHeartsWithinTheLimit(benchmark::State& state)
{
    itemOfText(state, repeated("\xe2\x9d\xa4", 2730));
}

void BM_ItemSixtyKilobytesInOneLine(benchmark::State& state)
{
    itemOfText(state, repeated("abcdefghij ", 5400));
}

void BM_ItemThirtyThousandLines(benchmark::State& state)
{
    itemOfText(state, repeated("l\n", 30000));
}

void BM_ItemOrdinaryText(benchmark::State& state)
{
    itemOfText(state, "An ordinary message with a smile \xf0\x9f\x98\x80 and a link https://example.org/x");
}

void BM_EmoticonMarkupPlain(benchmark::State& state)
{
    fillEmoticonTable();
    const QString text = QStringLiteral("A plain message of ordinary length without any pictures in it, "
                                        "as most messages are.");
    for (auto _ : state)
        benchmark::DoNotOptimize(emoticonMarkup(text));
}

void BM_EmoticonMarkupTen(benchmark::State& state)
{
    fillEmoticonTable();
    QString text = QStringLiteral("Ten pictures: ");
    const char32_t glyphs[] = {0x1f600, 0x2665, 0x1f44d, 0x263a, 0x1f602, 0x1f389, 0x2600, 0x1f4a9, 0x1f680, 0x1f9c0};
    for (char32_t g : glyphs)
        text += QString::fromUcs4(&g, 1) + QStringLiteral(" word ");
    for (auto _ : state)
        benchmark::DoNotOptimize(emoticonMarkup(text));
}

void BM_MessageHtmlPlain(benchmark::State& state)
{
    fillEmoticonTable();
    const QString text = QStringLiteral("A plain message of ordinary length, see https://example.org/x?a=1&b=2 now.");
    for (auto _ : state)
        benchmark::DoNotOptimize(StreamViewItem::messageHtml(text));
}

} // namespace

BENCHMARK(BM_OpenNewestPage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageBack)->Arg(120)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMessageWith300Shown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMessageAfterArrivals)->Arg(0)->Arg(400)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemOrdinaryText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemTenThousandEmoticons)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemHeartsWithinTheLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemSixtyKilobytesInOneLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ItemThirtyThousandLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmoticonMarkupPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EmoticonMarkupTen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MessageHtmlPlain)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
