#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>

class QSslSocket;

// A small HTTPS web host on 127.0.0.1 for the updater's tests: a certificate
// made for this run (trusted only by the test that asks for it), fixed
// answers per path, one request per connection. It runs on the thread that
// made it, so the client's local event loops serve it too.
class TestWebHost : public QTcpServer {
    Q_OBJECT
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        // Sends only this many bytes of the body (with the full length
        // announced), then closes: a truncated download. -1: everything.
        int cutAt = -1;
        // Sends this many bytes, then waits for resume(). -1: no pause.
        int pauseAt = -1;
    };

    TestWebHost();
    ~TestWebHost() override;

    bool start();
    quint16 port() const { return serverPort(); }
    QString hostAndPort() const;
    QSslCertificate certificate() const { return mCertificate; }

    // Path with query, as the client asks for it ("/update?os=linux").
    void setAnswer(const QString& pathAndQuery, const Answer& answer);
    void removeAnswer(const QString& pathAndQuery);
    QStringList requests() const { return mRequests; }
    // Whether a paused answer waits for resume().
    bool paused() const { return mPaused != nullptr; }
    void resume();

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QSslSocket* socket);
    void sendRest(QSslSocket* socket, const Answer& answer, int from);

    QSslCertificate mCertificate;
    QSslKey mKey;
    QMap<QString, Answer> mAnswers;
    QStringList mRequests;
    QSslSocket* mPaused = nullptr;
    Answer mPausedAnswer;
};
