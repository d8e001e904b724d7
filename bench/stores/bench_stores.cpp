// Loading the record caches at start-up: a database with N contacts, devices
// and groups read into fresh stores, as ClientDatabase::loadCaches does. Each
// store's load looks every row's record up in its cache before it reads the
// row, so a lookup that walks the cache makes the load quadratic.

#include "stores/ClientDatabase.h"
#include "stores/Contact.h"
#include "stores/ContactStoreDB.h"
#include "stores/Device.h"
#include "stores/DeviceStoreDB.h"
#include "stores/Group.h"
#include "stores/GroupStoreDB.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

const uint64_t kFirstId = 5000000;

std::string databasePath(int n)
{
    return "/tmp/orv-bench-stores-" + std::to_string(getpid()) + "-" + std::to_string(n) + ".db";
}

// Builds the database once per size through the stores themselves.
const std::string& database(int n)
{
    static std::string built[8];
    static int sizes[8];
    for (int i = 0; i < 8; i++)
        if (sizes[i] == n)
            return built[i];
    int slot = 0;
    while (sizes[slot] != 0)
        slot++;
    std::string path = databasePath(n);
    std::remove(path.c_str());
    {
        ClientDatabase db;
        if (!db.open(path))
            std::abort();
        db.connection().exec("BEGIN;");
        for (int i = 0; i < n; i++) {
            Contact* c = db.contactStore().getOrCreate("orv*" + std::to_string(kFirstId + uint64_t(i)));
            c->setUserId(kFirstId + uint64_t(i));
            c->setTrustLevel(50);
            db.contactStore().store(c);
            Device* d = db.deviceStore().getOrCreate(kFirstId + uint64_t(i));
            d->setName("device " + std::to_string(i));
            db.deviceStore().store(d);
            Group* g = db.groupStore().getOrCreate(kFirstId + uint64_t(i));
            g->setName("group " + std::to_string(i));
            db.groupStore().store(g);
        }
        db.connection().exec("COMMIT;");
        db.close();
    }
    sizes[slot] = n;
    built[slot] = path;
    return built[slot];
}

template <typename Store>
void loadStore(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string& path = database(n);
    ClientDatabase db;
    if (!db.open(path))
        std::abort();
    for (auto _ : state) {
        Store store;
        store.setDatabase(&db.connection());
        if (!store.loadAll())
            state.SkipWithError("load failed");
    }
    state.SetItemsProcessed(state.iterations() * n);
    db.close();
}

void BM_LoadContacts(benchmark::State& state)
{
    loadStore<ContactStoreDB>(state);
}
void BM_LoadDevices(benchmark::State& state)
{
    loadStore<DeviceStoreDB>(state);
}
void BM_LoadGroups(benchmark::State& state)
{
    loadStore<GroupStoreDB>(state);
}

BENCHMARK(BM_LoadContacts)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadDevices)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGroups)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int n : {1000, 10000})
        std::remove(databasePath(n).c_str());
    return 0;
}
