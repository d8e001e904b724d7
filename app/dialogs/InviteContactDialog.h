#pragma once

#include <QDialog>
#include <QUrl>

#include <functional>
#include <memory>

class MainWindow;

namespace Ui {
class InviteContactDialog;
}

// Add a contact by typing the address, or invite people who do not use the
// program yet by mail or a share page. Invitations leave through the
// desktop's URL handler; the dialog sends nothing itself.
class InviteContactDialog : public QDialog {
    Q_OBJECT
public:
    explicit InviteContactDialog(QWidget* parent = nullptr);
    ~InviteContactDialog() override;

    void run(MainWindow* owner);

    // The links, from the own address and name (also for tests).
    static QString encodeAddress(const QString& address);
    static QString addLink(const QString& address);
    static QUrl emailUrl(const QString& address, const QString& name);
    static QUrl twitterUrl(const QString& address);
    static QUrl facebookUrl(const QString& address);

    // Where the links go; tests put their own opener in place.
    static void setUrlOpenerForTest(std::function<void(const QUrl&)> opener);

public Q_SLOTS:
    void onAddContact();
    void onInviteByEmail();
    void onInviteByTwitter();
    void onInviteByFacebook();

private:
    void ownIdentity(QString& address, QString& name) const;
    static void openUrl(const QUrl& url);

    std::unique_ptr<Ui::InviteContactDialog> mpUi;
    MainWindow* mpOwner = nullptr;
};
