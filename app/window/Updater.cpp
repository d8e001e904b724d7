#include "window/Updater.h"

#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "window/MainWindow.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

#include <openssl/evp.h>

#ifndef ORV_UPDATE_KEY
#define ORV_UPDATE_KEY ""
#endif

namespace {

QList<QSslCertificate> gExtraCertificates;
QString gInstallFolder;
int gCheckTimeoutMs = 30000;

// The signature file is tiny; anything longer is not ours.
constexpr qint64 kMaxSignatureBytes = 4096;

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QUrl signatureUrl(const QUrl& package)
{
    QUrl url = package;
    url.setPath(package.path(QUrl::FullyEncoded) + QStringLiteral(".sig"), QUrl::StrictMode);
    return url;
}

} // namespace

Updater::Updater(QObject* parent) : QObject(parent), mpNetwork(new QNetworkAccessManager(this))
{
}

Updater::~Updater()
{
    // A download still running ends with the updater; its file goes with it.
    if (mpReply) {
        mpReply->disconnect(this);
        mpReply->abort();
        mpReply->deleteLater();
        mpReply = nullptr;
        removePackage();
    }
    if (mpSignatureReply) {
        mpSignatureReply->disconnect(this);
        mpSignatureReply->abort();
        mpSignatureReply->deleteLater();
        mpSignatureReply = nullptr;
        removePackage();
    }
}

void Updater::setExtraCaCertificates(const QList<QSslCertificate>& certificates)
{
    gExtraCertificates = certificates;
}

void Updater::setInstallFolder(const QString& folder)
{
    gInstallFolder = folder;
}

QString Updater::installFolder()
{
    return gInstallFolder.isEmpty() ? QCoreApplication::applicationDirPath() : gInstallFolder;
}

void Updater::setCheckTimeoutMs(int millis)
{
    gCheckTimeoutMs = millis;
}

QUrl Updater::checkUrl()
{
    return QUrl(QStringLiteral("https://") + MainWindow::webHost() + QStringLiteral("/update?os=") +
                QLatin1String(kPlatform));
}

QUrl Updater::downloadPageUrl()
{
    return QUrl(QStringLiteral("https://") + MainWindow::webHost() + QStringLiteral("/download?os=") +
                QLatin1String(kPlatform));
}

QNetworkRequest Updater::request(const QUrl& url) const
{
    QNetworkRequest req(url);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!gExtraCertificates.isEmpty())
        config.addCaCertificates(gExtraCertificates);
    req.setSslConfiguration(config);
    // Redirects are not followed: every address the updater fetches is one it checked.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    req.setTransferTimeout(gCheckTimeoutMs);
    return req;
}

bool Updater::checkForUpdate()
{
    mCheckFailure.clear();
    if (!QSslSocket::supportsSsl()) {
        checkFailed(tr("This system offers no TLS for HTTPS connections."));
        return false;
    }
    QEventLoop loop;
    QNetworkAccessManager manager;
    connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkReply* reply = manager.get(request(checkUrl()));
    if (!reply->isFinished())
        loop.exec();
    std::unique_ptr<QNetworkReply> owned(reply);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The web host says "nothing for you" with a client error status; any
    // other way of not getting an answer is a check that failed.
    if (status >= 400 && status < 500) {
        LogPrint::log("Update could not request update description from server: %s",
                      "HTTP status " + std::to_string(status));
        return false;
    }
    if (reply->error() != QNetworkReply::NoError) {
        LogPrint::log("Update could not request update description from server: %s",
                      reply->errorString().toStdString());
        checkFailed(reply->errorString());
        return false;
    }
    if (status != 200) {
        LogPrint::log("Update could not request update description from server: %s",
                      "HTTP status " + std::to_string(status));
        checkFailed(tr("The web host answered with HTTP status %1.").arg(status));
        return false;
    }
    // Only a description that names an HTTPS package is an offer.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
    const QString download = doc.object().value(QStringLiteral("download")).toString();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        LogPrint::log("Update: the update description is no JSON object");
        checkFailed(tr("The web host's answer is not an update description."));
        return false;
    }
    if (download.isEmpty() || !isHttps(QUrl(download, QUrl::StrictMode))) {
        LogPrint::log("Update: the update description is not an offer of an HTTPS package");
        checkFailed(tr("The update description names no HTTPS package."));
        return false;
    }
    mDescription = doc.object();
    LogPrint::log("Title: %s", title().toStdString());
    return true;
}

void Updater::checkFailed(const QString& text)
{
    LogPrint::log("Update check failed: %s", text.toStdString());
    mCheckFailure = text;
}

QString Updater::title() const
{
    return mDescription.value(QStringLiteral("title")).toString();
}

QString Updater::description() const
{
    return mDescription.value(QStringLiteral("description")).toString();
}

QString Updater::packagePath() const
{
    return mpTempDir ? mpTempDir->filePath(QLatin1String(kPackageFileName)) : QString();
}

void Updater::fail(const QString& text)
{
    LogPrint::log("Update failed: %s", text.toStdString());
    mFailure = text;
    Q_EMIT signalUpdateFailed(text);
}

void Updater::removePackage()
{
    if (mFile.isOpen())
        mFile.close();
    if (mpTempDir) {
        QFile::remove(packagePath());
        mpTempDir.reset();
    }
}

bool Updater::downloadUpdate()
{
    if (mpReply || mpSignatureReply || mpTempDir)
        return false;
    const QUrl url(mDescription.value(QStringLiteral("download")).toString(), QUrl::StrictMode);
    if (!isHttps(url) || url.fileName().isEmpty()) {
        fail(tr("The update's address is not an HTTPS address of a file."));
        return false;
    }
    // Only a package install knows how to replace itself; anything else
    // (a distribution's package, a build) is updated by hand.
    if (!QFileInfo::exists(QDir(installFolder()).filePath(QLatin1String(kPackageMarker)))) {
        fail(tr("This copy of Orv was not installed with the Orv installer and cannot update itself. "
                "Get the new version from %1")
                 .arg(downloadPageUrl().toString()));
        return false;
    }
    startDownload(url);
    return mpReply != nullptr;
}

void Updater::startDownload(const QUrl& url)
{
    mDownloadUrl = url;
    LogPrint::log("Download: %s", url.toString().toStdString());
    // A folder of its own, readable by this user only, under a name nobody
    // can foresee; the file in it gets our name, never one from the address.
    mpTempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orv-update-XXXXXX"));
    if (!mpTempDir->isValid() ||
        !QFile::setPermissions(mpTempDir->path(),
                               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        mpTempDir.reset();
        LogPrint::log("Could not open file!");
        fail(tr("The update could not be saved: no private temporary folder."));
        return;
    }
    LogPrint::log("Filename: %s", packagePath().toStdString());
    mFile.setFileName(packagePath());
    mFileWriteFailed = false;
    mReceived = 0;
    mLastReported = -1;
    mLastTotal = -1;
    if (!mFile.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        LogPrint::log("Could not open file!");
        mpTempDir.reset();
        fail(tr("The update could not be saved: %1").arg(mFile.errorString()));
        return;
    }
    mpReply = mpNetwork->get(request(url));
    connect(mpReply, &QIODevice::readyRead, this, &Updater::httpReadyRead);
    connect(mpReply, &QNetworkReply::downloadProgress, this, &Updater::httpDownloadProgress);
    connect(mpReply, &QNetworkReply::finished, this, &Updater::httpDownloadFinished);
    if (mpReply->isFinished() && mpReply->error() != QNetworkReply::NoError)
        LogPrint::log("Update could not download update: %s", mpReply->errorString().toStdString());
    else
        LogPrint::log("Start download...");
}

void Updater::httpReadyRead()
{
    if (!mpReply)
        return;
    const QByteArray data = mpReply->readAll();
    if (!mFile.isOpen() || mFile.write(data) != data.size())
        mFileWriteFailed = true;
    mReceived += data.size();
    // The network library reports progress at most every 100 ms and drops
    // the reports in between, so the last one before a stall can be missing.
    bool ok = false;
    const qlonglong total = mpReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    if (ok && !data.isEmpty())
        httpDownloadProgress(mReceived, total);
}

void Updater::httpDownloadProgress(qlonglong recieved, qlonglong total)
{
    if (recieved == mLastReported && total == mLastTotal)
        return;
    mLastReported = recieved;
    mLastTotal = total;
    LogPrint::log("Download received: %lld total: %lld", (long long)recieved, (long long)total);
    // The size is unknown (-1) or nothing is to come (0): no fraction to show.
    if (total <= 0 || recieved < 0)
        return;
    Q_EMIT signalDownloadProgress(recieved >= total ? 1.0f : float(double(recieved) / double(total)));
}

void Updater::httpDownloadFinished()
{
    LogPrint::log("Download finished");
    httpReadyRead();
    if (mFile.isOpen() && !mFile.flush())
        mFileWriteFailed = true;
    mFile.close();
    onDownloadComplete();
}

void Updater::onDownloadComplete()
{
    QNetworkReply* reply = mpReply;
    mpReply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        removePackage();
        const QString reason =
            reply->error() != QNetworkReply::NoError ? reply->errorString() : tr("HTTP status %1").arg(status);
        LogPrint::log("Update could not download update: %s", reason.toStdString());
        fail(tr("The update could not be downloaded: %1").arg(reason));
        return;
    }
    if (mFileWriteFailed) {
        removePackage();
        fail(tr("The update could not be saved."));
        return;
    }
    Q_EMIT signalExpanding();
    mpSignatureReply = mpNetwork->get(request(signatureUrl(mDownloadUrl)));
    connect(mpSignatureReply, &QNetworkReply::finished, this, &Updater::onSignatureFinished);
}

void Updater::onSignatureFinished()
{
    QNetworkReply* reply = mpSignatureReply;
    mpSignatureReply = nullptr;
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString problem;
    if (reply->error() != QNetworkReply::NoError || status != 200) {
        problem = tr("The update has no signature.");
    } else {
        const QByteArray signature = reply->read(kMaxSignatureBytes + 1);
        problem = verifySignature(packagePath(), signature,
                                  QString::fromStdString(BuildSettings::value("update.key", ORV_UPDATE_KEY)));
    }
    if (!problem.isEmpty()) {
        removePackage();
        fail(problem + " " + tr("The downloaded file was deleted."));
        return;
    }
    Q_EMIT signalInstalling();
    if (!runInstaller()) {
        removePackage();
        fail(tr("The installer could not be started."));
        return;
    }
    Q_EMIT signalUpdateReady();
}

bool Updater::runInstaller()
{
    const QString path = packagePath();
    if (!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    const QStringList arguments{QStringLiteral("--silent"), QStringLiteral("--target"), installFolder()};
    LogPrint::log("Run Installer: %s", (path + " " + arguments.join(' ')).toStdString());
    if (!QProcess::startDetached(path, arguments, mpTempDir->path()))
        return false;
    // The installer reads itself while it runs: its folder stays.
    mpTempDir->setAutoRemove(false);
    return true;
}

QString Updater::verifySignature(const QString& path, const QByteArray& signature, const QString& publicKeyHex)
{
    const QByteArray key = QByteArray::fromHex(publicKeyHex.toLatin1());
    if (key.size() != 32 || publicKeyHex.size() != 64)
        return tr("This build has no key to check updates with.");
    if (signature.size() != 64)
        return tr("The update's signature is broken.");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tr("The update could not be read.");
    QCryptographicHash hash(QCryptographicHash::Sha512);
    if (!hash.addData(&file))
        return tr("The update could not be read.");
    const QByteArray message = QByteArray(kSignedPrefix) + hash.result();

    bool ok = false;
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key.constData()), 32);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1)
        ok = EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                              reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size())) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    if (!ok)
        return tr("The update's signature does not verify with Orv's key.");
    return QString();
}
