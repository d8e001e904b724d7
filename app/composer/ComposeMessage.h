#pragma once

#include <QWidget>

class Contact;
class MainWindow;
class QPushButton;

// The message composer below the conversation. This holds the interface the
// main page uses; the editor and attachments come later.
class ComposeMessage : public QWidget {
    Q_OBJECT
public:
    explicit ComposeMessage(QWidget* parent = nullptr);

    void setMainWindow(MainWindow* pWindow);
    void setSendEnabled(bool enabled);
    bool isSendEnabled() const { return mSendEnabled; }
    void setText(const QString& text);
    QString text() const { return mText; }
    void attachFile(const QString& path);
    void attachContact(Contact* pContact);

Q_SIGNALS:
    void signalTouched();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    MainWindow* mpWindow = nullptr;
    bool mSendEnabled = false;
    QString mText;
};
