#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <memory>

class AttachItemContact;
class AttachItemFile;
class Contact;
class EmoticonChooserDialog;
class MainWindow;
class QPushButton;
class QVBoxLayout;
class ComposeMessageTextEdit;

namespace Ui {
class ComposeMessage;
}

// The strip below the conversation in which the user writes, attaches files
// or one contact card, inserts emoticons and sends. It never sends by itself:
// the main window sends to the conversation selected in the sidebar.
class ComposeMessage : public QWidget {
    Q_OBJECT
public:
    explicit ComposeMessage(QWidget* parent = nullptr);
    ~ComposeMessage() override;

    void setMainWindow(MainWindow* pWindow);
    void setSendEnabled(bool enabled);
    bool isSendEnabled() const;
    void setText(const QString& text);
    QString text() const;
    void attachFile(const QString& path);
    void attachContact(Contact* pContact);

    const QList<AttachItemFile*>& fileChips() const { return mFiles; }
    const QList<AttachItemContact*>& contactChips() const { return mContacts; }
    ComposeMessageTextEdit* editor() const;
    QPushButton* sendButton() const;
    QPushButton* attachButton() const;
    QPushButton* emoticonButton() const;
    // Null until the emoticon button is first pressed.
    EmoticonChooserDialog* emoticonChooser() const { return mpChooser.get(); }

    // Test hook: the next attach-file dialog answers with this path (an empty
    // path cancels) instead of waiting for a user.
    static void setNextAttachFileAnswer(const QString& path);

    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void signalTouched();

public Q_SLOTS:
    void sendMessage();
    void removeFile(AttachItemFile* pItem);
    void removeContact(AttachItemContact* pItem);
    void resetFiles();
    void resetContacts();
    void insertEmoticon();
    void takeScreenshot();
    void openAttachFile();
    void selectedEmoji(QString& glyph);

private:
    void focusEditor();

    std::unique_ptr<Ui::ComposeMessage> mpUi;
    MainWindow* mpWindow = nullptr;
    std::unique_ptr<EmoticonChooserDialog> mpChooser;
    QList<AttachItemFile*> mFiles;
    QList<AttachItemContact*> mContacts;
};
