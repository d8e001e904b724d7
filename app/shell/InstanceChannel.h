#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// Gathers the bytes of one request as they arrive, and no byte more.
class InstanceRequestReader {
public:
    // Takes from data what the request still lacks; answers how many bytes it took.
    int take(const char* data, int count);
    // Bytes the request still lacks, as far as its known fields tell.
    int missing() const;
    bool isComplete() const { return missing() == 0; }
    const QByteArray& bytes() const { return mBytes; }

private:
    QByteArray mBytes;
};

struct InstanceChannelTimings {
    int connectWaitMs = 2000; // sender: for the running instance to accept
    int writeWaitMs = 2000; // sender: for the request to be written
    int commandWaitMs = 1000; // receiver: for the whole request to arrive
    int startWaitMs = 10000; // a later start: for the instance that holds the lock to listen
};

// Keeps one instance of the program per user. The first instance listens on a
// named local socket; a later start connects, sends one request and ends.
// A request is one command byte; "open URL" adds the URL's UTF-8 length
// (16 bits, little-endian) and its bytes. Nothing is sent back.
//
// The socket and its lock file live in a folder only this user can enter:
// $XDG_RUNTIME_DIR when it is such a folder, else the folder ".orv" in this
// user's home. The instance is whoever holds the lock file,
// so of several simultaneous starts exactly one becomes it; a socket whose
// file or listener belongs to another user is never talked to.
//
// The server reads each connection as its bytes arrive, never waiting on the
// GUI thread; a connection whose request is not whole within the command wait
// is handled with what it sent and closed.
class InstanceChannel : public QObject {
    Q_OBJECT

public:
    enum Command : int {
        CmdShowWindow = 1,
        CmdOpenUrl = 2,
        CmdShutdown = 3,
        CmdResetConnection = 4,
    };

    static constexpr const char kChannelName[] = "com.brellwick.orv";
    static constexpr int kMaxUrlBytes = 0xFFFF;

    explicit InstanceChannel(QObject* parent = nullptr, const QString& name = QString::fromLatin1(kChannelName),
                             const InstanceChannelTimings& timings = InstanceChannelTimings());
    ~InstanceChannel() override;

    // Hands one request to the running instance: true when it accepted the
    // connection and the whole request was written. `url` is used by
    // CmdOpenUrl only; a URL longer than 65535 bytes in UTF-8 is not sent.
    bool sendCommand(int command, const QString& url = QString()) const;

    // False when another instance answered (it now shows its window and this
    // process should end); true when this process is the instance. A socket
    // left by a crashed instance is removed first.
    bool startServer();
    bool isListening() const;
    void closeServer();

    const QString& name() const { return mName; }
    // Where the socket and the lock file are; a name that is an absolute path
    // is used as it stands. Empty when no private folder could be had. The
    // folder is looked for once, at the first use.
    QString socketPath() const;
    QString lockPath() const;
    bool holdsInstanceLock() const { return mLockFd >= 0; }

    // The folder for this user's sockets: $XDG_RUNTIME_DIR when it is a folder
    // owned by this user that nobody else may enter, else kFallbackFolder in
    // the home folder (created 0700), when the home is this user's and closed
    // to others. Empty when none is usable.
    static QString privateFolder();
    static constexpr const char kFallbackFolder[] = ".orv";

    // Acts on the bytes one connection delivered, which may be short: logs,
    // and emits the request's signal when it is whole and sound.
    void handleRequest(const QByteArray& request);

Q_SIGNALS:
    void signalShowWindow();
    void signalCmdUrl(QString url);
    void signalShutdown();
    void signalResetConnection();

private Q_SLOTS:
    void onNewConnection();

private:
    bool takeLock();
    void releaseLock();
    void readFrom(QLocalSocket* socket);
    void findPaths() const;
    // The socket path as this process can hand it to the system: a path too
    // long for a socket address is reached through the folder's descriptor.
    QString reachablePath() const;

    QString mName;
    mutable bool mPathsKnown = false;
    mutable QString mSocketPath;
    mutable QString mReachablePath;
    InstanceChannelTimings mTimings;
    QLocalServer* mpServer = nullptr;
    int mLockFd = -1;
};
