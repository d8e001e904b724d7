// The single-instance channel's request reader and the handling of what it
// gathered, over the bytes a local client writes, cut into reads as the
// socket delivers them (the first byte chooses the cuts). At most one request
// is taken; a URL that is passed on is exactly the bytes that were sent, and
// never carries a NUL.
#include "FuzzSupport.h"
#include "shell/InstanceChannel.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

struct Seen {
    int signals = 0;
    QString url;
    bool hasUrl = false;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzQuietLog();
    static int argc = 1;
    static char name[] = "fuzz_instance_request";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const int n = int(std::min<size_t>(size - 1, 1 << 20));

    InstanceRequestReader reader;
    uint32_t x = data[0] | 1u;
    int pos = 0;
    int taken = 0;
    while (pos < n) {
        x = x * 1103515245u + 12345u;
        int chunk = std::min(n - pos, data[0] == 0 ? n : 1 + int((x >> 16) % 300));
        int t = reader.take(bytes + pos, chunk);
        check(t >= 0 && t <= chunk);
        taken += t;
        if (t < chunk)
            check(reader.isComplete());
        pos += chunk;
    }
    check(reader.bytes().size() == taken);
    check(reader.bytes() == QByteArray(bytes, taken));
    check(reader.missing() >= 0);

    InstanceChannel channel(nullptr, QStringLiteral("orv-fuzz-unused"));
    Seen seen;
    QObject::connect(&channel, &InstanceChannel::signalShowWindow, [&] { ++seen.signals; });
    QObject::connect(&channel, &InstanceChannel::signalShutdown, [&] { ++seen.signals; });
    QObject::connect(&channel, &InstanceChannel::signalResetConnection, [&] { ++seen.signals; });
    QObject::connect(&channel, &InstanceChannel::signalCmdUrl, [&](QString url) {
        ++seen.signals;
        seen.url = url;
        seen.hasUrl = true;
    });
    channel.handleRequest(reader.bytes());
    check(seen.signals <= 1);
    if (seen.signals == 1)
        check(reader.isComplete());
    if (seen.hasUrl) {
        QByteArray sent = reader.bytes().mid(3);
        check(!seen.url.contains(QChar(0)));
        check(seen.url.toUtf8() == sent);
        check(sent.size() <= InstanceChannel::kMaxUrlBytes);
    }
    return 0;
}
