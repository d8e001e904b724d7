#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QTemporaryDir;

// Asks the product's web host whether a newer package exists, downloads it
// into a private temporary folder, checks its detached signature against the
// update key of the build and starts it. Every address is HTTPS; nothing
// downloaded runs before its signature has been checked.
//
// Settings of the build: "web.host" (the product's web host), "update.key"
// (the Ed25519 public key updates are signed with, 64 hexadecimal digits).
//
// The package is a self-extracting installer. Its signature lies beside it
// (the package's address with ".sig" appended to the path): the 64-byte
// Ed25519 signature of kSignedPrefix followed by the package's SHA-512. The
// verified package is started directly (no shell) as
//   <package> --silent --target <installation folder>
// and only when the running program was installed by such a package, which
// leaves the file kPackageMarker beside the program.
class Updater : public QObject {
    Q_OBJECT
public:
    static constexpr const char kSignedPrefix[] = "orv-update-sha512:";
    static constexpr const char kPackageMarker[] = "orv-package";
    static constexpr const char kPackageFileName[] = "orv-update.run";
    static constexpr const char kPlatform[] = "linux";

    explicit Updater(QObject* parent);
    ~Updater() override;

    // Synchronous: the calling slot waits in a local event loop. True when an
    // update is offered. False either when the web host offers nothing or
    // when the check failed; checkFailureText() then tells which.
    bool checkForUpdate();
    // Why the last check failed (no answer, no TLS, an answer that is no
    // usable offer); empty when it succeeded or nothing was offered.
    QString checkFailureText() const { return mCheckFailure; }
    QString title() const;
    QString description() const;
    // Starts the download of the offered package; false (after
    // signalUpdateFailed) when it cannot start.
    bool downloadUpdate();

    // What the last failure said; empty while nothing failed.
    QString failureText() const { return mFailure; }
    // The package file while it exists (its folder is private to this user).
    QString packagePath() const;

    // Checks `signature` over the file; empty when it verifies, else the reason.
    static QString verifySignature(const QString& path, const QByteArray& signature, const QString& publicKeyHex);
    static QUrl checkUrl();
    // The page where updates can be fetched by hand.
    static QUrl downloadPageUrl();

    // Test hooks: certificates trusted for the web host besides the system's,
    // the folder the program counts as its installation folder, and the time
    // bound of the check.
    static void setExtraCaCertificates(const QList<QSslCertificate>& certificates);
    static void setInstallFolder(const QString& folder);
    static QString installFolder();
    static void setCheckTimeoutMs(int millis);

Q_SIGNALS:
    void signalDownloadProgress(float fProgress);
    void signalExpanding();
    void signalInstalling();
    void signalUpdateReady();
    void signalUpdateFailed(QString text);

public Q_SLOTS:
    void httpDownloadFinished();
    void httpDownloadProgress(qlonglong recieved, qlonglong total);
    void httpReadyRead();

private:
    QNetworkRequest request(const QUrl& url) const;
    void startDownload(const QUrl& url);
    void onDownloadComplete();
    void onSignatureFinished();
    bool runInstaller();
    void fail(const QString& text);
    void checkFailed(const QString& text);
    void removePackage();

    QJsonObject mDescription;
    QFile mFile;
    std::unique_ptr<QTemporaryDir> mpTempDir;
    QNetworkAccessManager* mpNetwork;
    QNetworkReply* mpReply = nullptr;
    QNetworkReply* mpSignatureReply = nullptr;
    QUrl mDownloadUrl;
    QString mFailure;
    QString mCheckFailure;
    bool mFileWriteFailed = false;
    qlonglong mReceived = 0;
    qlonglong mLastReported = -1;
    qlonglong mLastTotal = -1;
};
