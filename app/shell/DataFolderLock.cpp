#include "shell/DataFolderLock.h"

#include "log/LogPrint.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
// A socket path is far shorter; more is not a channel name.
const int kMaxContentBytes = 4096;
} // namespace

DataFolderLock::DataFolderLock(const QString& folder) : mPath(folder + QLatin1Char('/') + QLatin1String(kFileName))
{
}

DataFolderLock::~DataFolderLock()
{
    release();
}

bool DataFolderLock::take(const QString& channelPath)
{
    if (mFd >= 0)
        return true;
    // Not inherited by programs this one starts: they must not keep it held.
    int fd = ::open(QFile::encodeName(mPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogPrint::log("DataFolderLock: cannot open %s", mPath.toStdString());
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray content = QFile::encodeName(channelPath) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, content.constData(), size_t(content.size()), 0) != content.size())
        LogPrint::log("DataFolderLock: cannot write %s", mPath.toStdString());
    mFd = fd;
    return true;
}

void DataFolderLock::release()
{
    if (mFd < 0)
        return;
    // Emptied first: a start that reads it after this names no channel.
    if (::ftruncate(mFd, 0) != 0)
        LogPrint::log("DataFolderLock: cannot empty %s", mPath.toStdString());
    ::close(mFd);
    mFd = -1;
}

QString DataFolderLock::holderChannel() const
{
    int fd = ::open(QFile::encodeName(mPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return QString();
    QByteArray content(kMaxContentBytes + 1, '\0');
    ssize_t n = ::pread(fd, content.data(), size_t(content.size()), 0);
    ::close(fd);
    if (n <= 0 || n > kMaxContentBytes)
        return QString();
    content.truncate(int(n));
    const int end = content.indexOf('\n');
    if (end < 0)
        return QString();
    content.truncate(end);
    if (!content.startsWith('/') || content.contains('\0'))
        return QString();
    return QFile::decodeName(content);
}
