#include "log/LogPrint.h"

#include <QMessageLogger>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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
