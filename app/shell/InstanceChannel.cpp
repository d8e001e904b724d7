#include "shell/InstanceChannel.h"

#include "log/LogPrint.h"
#include "shell/LogRedact.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTextCodec>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace {

const int kHeaderBytes = 3; // command byte and URL length of CmdOpenUrl

// A folder (not a link to one) of this user that nobody else may enter.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// A home folder of this user to which nobody else can add a name.
bool isClosedHome(const QByteArray& path)
{
    struct stat st {};
    return path.startsWith('/') && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// The longest socket path an address can carry.
constexpr int kMaxSocketPathBytes = int(sizeof(sockaddr_un::sun_path)) - 1;

// A short name for a folder whose path is too long for a socket address: the
// process keeps the folder open and names it through its descriptor.
QString shortFolderName(const QString& folder)
{
    static std::mutex mutex;
    static std::map<QString, int> open;
    std::lock_guard<std::mutex> lock(mutex);
    const QByteArray path = QFile::encodeName(folder);
    struct stat want {};
    if (::lstat(path.constData(), &want) != 0)
        return QString();
    auto it = open.find(folder);
    if (it != open.end()) {
        struct stat have {};
        if (::fstat(it->second, &have) == 0 && have.st_dev == want.st_dev && have.st_ino == want.st_ino)
            return QStringLiteral("/proc/self/fd/%1").arg(it->second);
        ::close(it->second);
        open.erase(it);
    }
    int fd = ::open(path.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    open[folder] = fd;
    return QStringLiteral("/proc/self/fd/%1").arg(fd);
}

// A socket file of this user: anything else under the name is not an instance of ours.
bool isOwnSocket(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid();
}

// The process at the other end runs as this user.
bool peerIsThisUser(qintptr fd)
{
    struct ucred cred {};
    socklen_t size = sizeof(cred);
    return ::getsockopt(int(fd), SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::geteuid();
}

} // namespace

int InstanceRequestReader::missing() const
{
    int size = 1;
    if (!mBytes.isEmpty() && uint8_t(mBytes[0]) == InstanceChannel::CmdOpenUrl) {
        size = kHeaderBytes;
        if (mBytes.size() >= kHeaderBytes)
            size += int(uint8_t(mBytes[1])) | int(uint8_t(mBytes[2])) << 8;
    }
    return size - mBytes.size();
}

int InstanceRequestReader::take(const char* data, int count)
{
    int taken = 0;
    // The length field is known only once the header is in, so take in steps.
    while (taken < count && missing() > 0) {
        int n = std::min(missing(), count - taken);
        mBytes.append(data + taken, n);
        taken += n;
    }
    return taken;
}

InstanceChannel::InstanceChannel(QObject* parent, const QString& name, const InstanceChannelTimings& timings)
    : QObject(parent), mName(name), mTimings(timings)
{
}

InstanceChannel::~InstanceChannel()
{
    closeServer();
}

bool InstanceChannel::sendCommand(int command, const QString& url) const
{
    if (command < CmdShowWindow || command > CmdResetConnection) {
        LogPrint::log("InstanceChannel: sendCommand: unknown command %d", command);
        return false;
    }
    QByteArray request(1, char(command));
    if (command == CmdOpenUrl) {
        QByteArray bytes = url.toUtf8();
        if (bytes.size() > kMaxUrlBytes) {
            LogPrint::log("InstanceChannel: sendCommand: URL of %d bytes is too long", bytes.size());
            return false;
        }
        request.append(char(bytes.size() & 0xFF));
        request.append(char(bytes.size() >> 8));
        request.append(bytes);
    }

    const QString path = socketPath();
    if (path.isEmpty() || !isOwnSocket(path))
        return false;
    QLocalSocket socket;
    socket.connectToServer(reachablePath(), QIODevice::ReadWrite);
    if (!socket.waitForConnected(mTimings.connectWaitMs))
        return false;
    if (!peerIsThisUser(socket.socketDescriptor())) {
        LogPrint::log("InstanceChannel: %s is served by another user; not used", path.toStdString());
        socket.abort();
        return false;
    }
    socket.write(request);
    socket.flush();
    if (socket.bytesToWrite() > 0)
        socket.waitForBytesWritten(mTimings.writeWaitMs);
    bool written = socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(mTimings.writeWaitMs);
    if (!written)
        LogPrint::log("InstanceChannel: sendCommand: request %d not written", command);
    return written;
}

bool InstanceChannel::startServer()
{
    if (mpServer)
        return true;
    const QString path = socketPath();
    if (path.isEmpty()) {
        LogPrint::log("InstanceServer: no private folder for %s; running without the channel", mName.toStdString());
        return true;
    }
    // Whoever holds the lock is the instance, or becomes it in a moment: wait
    // for it to listen and hand it the request.
    QElapsedTimer waited;
    waited.start();
    while (!takeLock()) {
        if (sendCommand(CmdShowWindow))
            return false;
        if (waited.elapsed() > mTimings.startWaitMs) {
            LogPrint::log("InstanceServer: the instance holding %s does not answer", lockPath().toStdString());
            return false;
        }
        QThread::msleep(50);
    }
    // With the lock held nobody else is the instance, so a socket file under
    // this name is a crashed instance's and would make listen fail.
    QLocalServer::removeServer(reachablePath());
    mpServer = new QLocalServer(this);
    mpServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(mpServer, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
    if (!mpServer->listen(reachablePath()))
        LogPrint::log("InstanceServer: cannot listen on %s: %s", path.toStdString(),
                      mpServer->errorString().toStdString());
    return true;
}

QString InstanceChannel::privateFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime))
        return QFile::decodeName(runtime);
    // Only this user can add a name to their own home, so no other user can
    // take this one first (a shared temporary folder gives no such promise).
    const QByteArray home = QFile::encodeName(QDir::homePath());
    if (!isClosedHome(home))
        return QString();
    const QByteArray path = home + (home.endsWith('/') ? "" : "/") + kFallbackFolder;
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    struct stat st {};
    // Ours but opened up (an old umask, a user's chmod): close it again.
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 077) != 0)
        ::chmod(path.constData(), 0700);
    return isPrivateFolder(path) ? QFile::decodeName(path) : QString();
}

void InstanceChannel::findPaths() const
{
    if (mPathsKnown)
        return;
    mPathsKnown = true;
    if (mName.startsWith(QLatin1Char('/'))) {
        mSocketPath = mName;
    } else {
        const QString folder = privateFolder();
        if (!folder.isEmpty())
            mSocketPath = folder + QLatin1Char('/') + mName;
    }
    mReachablePath = mSocketPath;
    if (QFile::encodeName(mSocketPath).size() > kMaxSocketPathBytes) {
        const int slash = mSocketPath.lastIndexOf(QLatin1Char('/'));
        const QString folder = shortFolderName(slash > 0 ? mSocketPath.left(slash) : QStringLiteral("/"));
        if (!folder.isEmpty())
            mReachablePath = folder + mSocketPath.mid(slash);
    }
}

QString InstanceChannel::socketPath() const
{
    findPaths();
    return mSocketPath;
}

QString InstanceChannel::reachablePath() const
{
    findPaths();
    return mReachablePath;
}

QString InstanceChannel::lockPath() const
{
    const QString socket = socketPath();
    return socket.isEmpty() ? QString() : socket + QStringLiteral(".lock");
}

bool InstanceChannel::takeLock()
{
    if (mLockFd >= 0)
        return true;
    const QString path = lockPath();
    if (path.isEmpty())
        return false;
    // Not inherited by programs started later (the URL-scheme tool, a
    // second copy): they must not keep the instance alive.
    int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    mLockFd = fd;
    return true;
}

void InstanceChannel::releaseLock()
{
    if (mLockFd < 0)
        return;
    ::close(mLockFd);
    mLockFd = -1;
}

bool InstanceChannel::isListening() const
{
    return mpServer && mpServer->isListening();
}

void InstanceChannel::closeServer()
{
    if (mpServer) {
        mpServer->close();
        delete mpServer;
        mpServer = nullptr;
    }
    releaseLock();
}

void InstanceChannel::onNewConnection()
{
    if (!mpServer || !mpServer->hasPendingConnections())
        return;
    readFrom(mpServer->nextPendingConnection());
}

void InstanceChannel::readFrom(QLocalSocket* socket)
{
    // The socket belongs to the server; its timer and connections go with it.
    struct Pending {
        InstanceRequestReader reader;
        bool done = false;
    };
    auto pending = std::make_shared<Pending>();
    QPointer<QLocalSocket> guard(socket);
    auto finish = [this, guard, pending] {
        if (pending->done || !guard)
            return;
        pending->done = true;
        QLocalSocket* s = guard.data();
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        handleRequest(pending->reader.bytes());
    };
    auto readAvailable = [guard, pending, finish] {
        if (pending->done || !guard)
            return;
        char buffer[4096];
        while (!pending->reader.isComplete() && guard->bytesAvailable() > 0) {
            qint64 n = guard->read(buffer, std::min<qint64>(qint64(sizeof(buffer)), pending->reader.missing()));
            if (n <= 0)
                break;
            pending->reader.take(buffer, int(n));
        }
        // Bytes after the request are not a second request.
        if (pending->reader.isComplete())
            finish();
    };
    QTimer* timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, finish);
    connect(socket, &QLocalSocket::readyRead, this, readAvailable);
    connect(socket, &QLocalSocket::disconnected, this, [readAvailable, finish] {
        readAvailable();
        finish();
    });
    timer->start(mTimings.commandWaitMs);
    readAvailable();
    if (guard && !pending->done && socket->state() != QLocalSocket::ConnectedState)
        finish();
}

void InstanceChannel::handleRequest(const QByteArray& request)
{
    if (request.isEmpty()) {
        LogPrint::log("InstanceServer: no command received");
        return;
    }
    int command = uint8_t(request[0]);
    switch (command) {
    case CmdShowWindow:
        LogPrint::log("InstanceServer: CMD maximize App");
        Q_EMIT signalShowWindow();
        break;
    case CmdOpenUrl: {
        LogPrint::log("InstanceServer: CMD command URL");
        if (request.size() < kHeaderBytes) {
            LogPrint::log("InstanceServer: CMD URL: length missing");
            break;
        }
        int length = int(uint8_t(request[1])) | int(uint8_t(request[2])) << 8;
        if (request.size() != kHeaderBytes + length) {
            LogPrint::log("InstanceServer: CMD URL: %s", "<invalid>");
            break;
        }
        QByteArray bytes = request.mid(kHeaderBytes);
        // A NUL would cut the URL short wherever it is handed on as C text.
        if (bytes.contains('\0')) {
            LogPrint::log("InstanceServer: CMD URL: %s", "<invalid NUL>");
            break;
        }
        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        QString url = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
        if (state.invalidChars > 0 || state.remainingChars > 0) {
            LogPrint::log("InstanceServer: CMD URL: %s", "<invalid UTF-8>");
            break;
        }
        Q_EMIT signalCmdUrl(url);
        LogPrint::log("InstanceServer: CMD URL: %s", LogRedact::commandUrl(url).toStdString());
        break;
    }
    case CmdShutdown:
        LogPrint::log("---- Shutdown ----");
        Q_EMIT signalShutdown();
        break;
    case CmdResetConnection:
        LogPrint::log("---- Reset Connection ----");
        Q_EMIT signalResetConnection();
        break;
    default:
        LogPrint::log("InstanceServer: unknown command %d", command);
        break;
    }
}
