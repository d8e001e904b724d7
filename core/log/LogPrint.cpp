#include "log/LogPrint.h"

#include <QMessageLogger>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>

namespace {
struct LogFile {
    std::mutex mutex;
    std::ofstream out;
};

LogFile& logFile()
{
    static LogFile file;
    return file;
}

std::atomic<bool> gSilent{false};
} // namespace

namespace LogPrint {

namespace {
// The length of the bidirectional control (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069) or C1 control (U+0080-U+009F) at p, or 0;
// code receives its code point.
size_t invisibleControlAt(const unsigned char* s, size_t size, size_t p, unsigned& code)
{
    auto at = [&](size_t i) -> unsigned { return i < size ? s[i] : 0u; };
    if (at(p) == 0xC2 && at(p + 1) >= 0x80 && at(p + 1) <= 0x9F) {
        code = at(p + 1);
        return 2;
    }
    if (at(p) == 0xD8 && at(p + 1) == 0x9C) {
        code = 0x061C;
        return 2;
    }
    if (at(p) != 0xE2)
        return 0;
    unsigned b1 = at(p + 1), b2 = at(p + 2);
    if ((b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) ||
        (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)) {
        code = ((0xE2u & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
        return 3;
    }
    return 0;
}

std::string escapeBytes(const char* text, size_t size)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    out.reserve(size);
    char buffer[8];
    for (size_t i = 0; i < size;) {
        unsigned char c = s[i];
        unsigned code = 0;
        if (size_t n = invisibleControlAt(s, size, i, code)) {
            std::snprintf(buffer, sizeof(buffer), "\\u%04x", code);
            out += buffer;
            i += n;
            continue;
        }
        ++i;
        if (c >= 0x20 && c != 0x7F) {
            out.push_back(char(c));
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            std::snprintf(buffer, sizeof(buffer), "\\x%02x", unsigned(c));
            out += buffer;
        }
    }
    return out;
}
} // namespace

std::string escapeControls(const char* text)
{
    return escapeBytes(text, std::strlen(text));
}

std::string escapeControls(const std::string& text)
{
    return escapeBytes(text.data(), text.size());
}

void openLogFile(const std::string& path)
{
    LogFile& f = logFile();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.out.is_open())
        f.out.close();
    f.out.clear();
    // The log names contacts and addresses: it is for its owner alone, also
    // when an earlier run left it readable by others.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    ::close(fd);
    // Appending: other processes may write the same file at the same time.
    f.out.open(path, std::ios::out | std::ios::app);
}

bool isLogFileOpen()
{
    LogFile& f = logFile();
    std::lock_guard<std::mutex> lock(f.mutex);
    return f.out.is_open();
}

void closeLogFile()
{
    LogFile& f = logFile();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (f.out.is_open())
        f.out.close();
}

void writeToFile(const std::string& line)
{
    LogFile& f = logFile();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.out.is_open())
        return;
    f.out << line << '\n';
    f.out.flush();
    f.out.clear();
}

void setSilent(bool silent)
{
    gSilent = silent;
}

bool isSilent()
{
    return gSilent;
}

void write(const std::string& line)
{
    if (gSilent)
        return;
    QMessageLogger(nullptr, 0, nullptr, "default").debug("%s", line.c_str());
    writeToFile(line);
}

} // namespace LogPrint

#include <ctime>

#ifndef ORV_VERSION
#define ORV_VERSION "0.9.1"
#endif
#ifndef ORV_BUILD_NUMBER
#define ORV_BUILD_NUMBER 913
#endif

namespace LogPrint {

std::string bannerLine(int64_t timeMillis)
{
    std::time_t t = std::time_t(timeMillis / 1000);
    std::tm local{};
    localtime_r(&t, &local);
    char date[32];
    std::strftime(date, sizeof(date), "%d.%m.%Y, %H:%M:%S", &local);
    return format("----- LOG FILE OPENED %s ---- Orv %s Build %i", date, ORV_VERSION, int(ORV_BUILD_NUMBER));
}

void openLogFileWithBanner(const std::string& path)
{
    openLogFile(path);
    writeToFile(bannerLine(int64_t(std::time(nullptr)) * 1000));
}

} // namespace LogPrint
