#include "shell/InstanceChannel.h"

#include "log/LogPrint.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTextCodec>

#include <memory>

namespace {

const int kHeaderBytes = 3; // command byte and URL length of CmdOpenUrl

std::string toUtf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Bytes of the request starting with `received`, as far as they are known yet.
int requestSize(const QByteArray& received)
{
    if (received.isEmpty() || uint8_t(received[0]) != InstanceChannel::CmdOpenUrl)
        return 1;
    if (received.size() < kHeaderBytes)
        return kHeaderBytes;
    return kHeaderBytes + (int(uint8_t(received[1])) | int(uint8_t(received[2])) << 8);
}

// Reads one request: waits at most `waitMs` in all, also when the request
// arrives in pieces. Answers what arrived, which may be short.
QByteArray readRequest(QLocalSocket& socket, int waitMs)
{
    QDeadlineTimer deadline(waitMs);
    QByteArray received;
    while (received.size() < requestSize(received)) {
        if (socket.bytesAvailable() <= 0) {
            qint64 left = deadline.remainingTime();
            if (left <= 0 || !socket.waitForReadyRead(int(left)))
                break;
        }
        received += socket.read(requestSize(received) - received.size());
    }
    return received;
}

} // namespace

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

    QLocalSocket socket;
    socket.connectToServer(mName, QIODevice::ReadWrite);
    if (!socket.waitForConnected(mTimings.connectWaitMs))
        return false;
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
    if (sendCommand(CmdShowWindow))
        return false;
    if (!mpServer) {
        // Nobody answered, so a socket file under this name is a crashed
        // instance's and would make listen fail.
        QLocalServer::removeServer(mName);
        mpServer = new QLocalServer(this);
        mpServer->setSocketOptions(QLocalServer::UserAccessOption);
        connect(mpServer, &QLocalServer::newConnection, this, &InstanceChannel::onNewConnection);
        if (!mpServer->listen(mName))
            LogPrint::log("InstanceServer: cannot listen on %s: %s", toUtf8(mName), toUtf8(mpServer->errorString()));
    }
    return true;
}

bool InstanceChannel::isListening() const
{
    return mpServer && mpServer->isListening();
}

void InstanceChannel::closeServer()
{
    if (!mpServer)
        return;
    mpServer->close();
    delete mpServer;
    mpServer = nullptr;
}

void InstanceChannel::onNewConnection()
{
    if (!mpServer || !mpServer->hasPendingConnections())
        return;
    std::unique_ptr<QLocalSocket> socket(mpServer->nextPendingConnection());
    QByteArray request = readRequest(*socket, mTimings.commandWaitMs);
    socket->close();
    socket.reset();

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
        if (request.size() < requestSize(request)) {
            LogPrint::log("InstanceServer: CMD URL: %s", "<invalid>");
            break;
        }
        QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull);
        QString url = QTextCodec::codecForName("UTF-8")->toUnicode(request.constData() + kHeaderBytes,
                                                                   request.size() - kHeaderBytes, &state);
        if (state.invalidChars > 0 || state.remainingChars > 0) {
            LogPrint::log("InstanceServer: CMD URL: %s", "<invalid UTF-8>");
            break;
        }
        Q_EMIT signalCmdUrl(url);
        LogPrint::log("InstanceServer: CMD URL: %s", toUtf8(url));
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
