#include "shell/AppSettings.h"

#include "log/LogPrint.h"

#include <QSettings>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

namespace AppSettings {

namespace {

std::mutex gMutex;
std::unique_ptr<QSettings> gStore;

QString toQt(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size()));
}

std::string fromQt(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Called with gMutex held. A store that is not open answers like an empty one
// and drops writes, so a late caller during shutdown cannot crash.
QSettings* store(const char* operation)
{
    if (!gStore)
        LogPrint::log("AppSettings: %s: store is not open", operation);
    return gStore.get();
}

void writeDefaultsLocked()
{
    static const char* const kOnByDefault[] = {kAutoStart,      kAutoAcceptContact, kAutoAcceptTeam,
                                               kMinimizeToTray, kShowNotifications, kTransferLocal};
    for (const char* key : kOnByDefault)
        if (!gStore->contains(QString::fromUtf8(key)))
            gStore->setValue(QString::fromUtf8(key), true);
}

} // namespace

bool open()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gStore)
        return true;
    // Organisation "orv" without an application name: one file "orv.conf" in
    // the user's configuration folder (the registry key SOFTWARE\orv on Windows).
    gStore = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("orv"));
    if (gStore->status() != QSettings::NoError)
        LogPrint::log("AppSettings: open: cannot read %s", fromQt(gStore->fileName()));
    writeDefaultsLocked();
    return true;
}

void writeDefaults()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (store("writeDefaults"))
        writeDefaultsLocked();
}

void close()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore)
        return;
    gStore->sync();
    if (gStore->status() != QSettings::NoError)
        LogPrint::log("AppSettings: close: cannot write %s", fromQt(gStore->fileName()));
    gStore.reset();
}

bool isOpen()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gStore != nullptr;
}

bool contains(const std::string& key)
{
    std::lock_guard<std::mutex> lock(gMutex);
    QSettings* s = store("contains");
    return s && s->contains(toQt(key));
}

bool getBool(const std::string& key)
{
    std::lock_guard<std::mutex> lock(gMutex);
    QSettings* s = store("getBool");
    return s && s->value(toQt(key), false).toBool();
}

int getInt(const std::string& key, int defaultValue)
{
    std::lock_guard<std::mutex> lock(gMutex);
    QSettings* s = store("getInt");
    if (!s)
        return defaultValue;
    QVariant v = s->value(toQt(key));
    return v.isValid() ? v.toInt() : defaultValue;
}

std::string getString(const std::string& key, const std::string& defaultValue)
{
    std::lock_guard<std::mutex> lock(gMutex);
    QSettings* s = store("getString");
    if (!s)
        return defaultValue;
    QVariant v = s->value(toQt(key));
    return v.isValid() ? fromQt(v.toString()) : defaultValue;
}

void setBool(const std::string& key, bool value)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (QSettings* s = store("setBool"))
        s->setValue(toQt(key), value);
}

void setInt(const std::string& key, int value)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (QSettings* s = store("setInt"))
        s->setValue(toQt(key), value);
}

void setString(const std::string& key, const std::string& value)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (QSettings* s = store("setString"))
        s->setValue(toQt(key), toQt(value));
}

void sync()
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (QSettings* s = store("sync"))
        s->sync();
}

int64_t transferDownloadLimitBytes()
{
    // Widened before the multiplication: a value above 2097151 that another
    // tool wrote would overflow 32 bits.
    int64_t limit = getInt(kTransferDownloadLimit, kDownloadLimitDefault);
    return limit > 0 ? limit * 1024 : limit;
}

} // namespace AppSettings
