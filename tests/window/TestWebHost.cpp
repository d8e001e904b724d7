#include "TestWebHost.h"

#include <QSslSocket>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

QByteArray bioText(BIO* bio)
{
    char* data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(n));
}

void addExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A self-signed P-256 certificate for 127.0.0.1 and localhost, valid for a day.
bool makeCertificate(QSslCertificate& certificate, QSslKey& key)
{
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    if (!pkey || !cert)
        return false;
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), long(QDateTime::currentSecsSinceEpoch() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
    X509_set_pubkey(cert, pkey);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(cert, name);
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    bool ok = X509_sign(cert, pkey, EVP_sha256()) > 0;
    BIO* certBio = BIO_new(BIO_s_mem());
    BIO* keyBio = BIO_new(BIO_s_mem());
    ok = ok && PEM_write_bio_X509(certBio, cert) == 1 &&
         PEM_write_bio_PrivateKey(keyBio, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (ok) {
        certificate = QSslCertificate(bioText(certBio), QSsl::Pem);
        key = QSslKey(bioText(keyBio), QSsl::Ec, QSsl::Pem);
    }
    BIO_free(certBio);
    BIO_free(keyBio);
    X509_free(cert);
    EVP_PKEY_free(pkey);
    return ok && !certificate.isNull() && !key.isNull();
}

} // namespace

TestWebHost::TestWebHost() = default;

TestWebHost::~TestWebHost()
{
    close();
}

bool TestWebHost::start()
{
    return makeCertificate(mCertificate, mKey) && listen(QHostAddress::LocalHost, 0);
}

QString TestWebHost::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

void TestWebHost::setAnswer(const QString& pathAndQuery, const Answer& answer)
{
    mAnswers[pathAndQuery] = answer;
}

void TestWebHost::removeAnswer(const QString& pathAndQuery)
{
    mAnswers.remove(pathAndQuery);
}

void TestWebHost::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(mCertificate);
    socket->setPrivateKey(mKey);
    connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QObject::destroyed, this, [this, socket] {
        if (mPaused == socket)
            mPaused = nullptr;
    });
    socket->startServerEncryption();
}

void TestWebHost::onReadyRead(QSslSocket* socket)
{
    QByteArray buffered = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", buffered);
    int end = buffered.indexOf("\r\n\r\n");
    if (end < 0 || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> words = buffered.left(buffered.indexOf("\r\n")).split(' ');
    const QString target = words.size() >= 2 ? QString::fromLatin1(words[1]) : QString();
    mRequests << target;
    Answer answer;
    if (mAnswers.contains(target)) {
        answer = mAnswers.value(target);
    } else {
        answer.status = 404;
        answer.body = "not here";
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + (answer.status == 200 ? " OK" : " Not Found") +
                      "\r\nContent-Length: " + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head);
    if (answer.pauseAt >= 0) {
        socket->write(answer.body.left(answer.pauseAt));
        mPaused = socket;
        mPausedAnswer = answer;
        return;
    }
    sendRest(socket, answer, 0);
}

void TestWebHost::sendRest(QSslSocket* socket, const Answer& answer, int from)
{
    const int to = answer.cutAt >= 0 ? answer.cutAt : answer.body.size();
    if (to > from)
        socket->write(answer.body.mid(from, to - from));
    socket->disconnectFromHost();
}

void TestWebHost::resume()
{
    QSslSocket* socket = mPaused;
    mPaused = nullptr;
    if (socket)
        sendRest(socket, mPausedAnswer, mPausedAnswer.pauseAt);
}
