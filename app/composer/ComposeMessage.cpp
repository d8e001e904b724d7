#include "composer/ComposeMessage.h"

#include "client/TivenClientX.h"
#include "composer/AttachItemContact.h"
#include "composer/AttachItemFile.h"
#include "composer/ComposeMessageTextEdit.h"
#include "composer/EmoticonChooserDialog.h"
#include "log/LogPrint.h"
#include "shell/AppSettings.h"
#include "stores/ContactStoreDB.h"
#include "window/MainWindow.h"

#include "ui_ComposeMessage.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStandardPaths>

#include <optional>

namespace {
// The attach-file dialog's folder, view and history, shared by every composer
// of the run and never written to disk.
QByteArray gFileDialogState;
std::optional<QString> gNextAttachFileAnswer;
} // namespace

ComposeMessage::ComposeMessage(QWidget* parent) : QWidget(parent), mpUi(std::make_unique<Ui::ComposeMessage>())
{
    qRegisterMetaType<AttachItemFile*>("AttachItemFile*");
    qRegisterMetaType<AttachItemContact*>("AttachItemContact*");
    mpUi->setupUi(this);
    mpUi->sendText->setAcceptRichText(true);
    connect(mpUi->sendButton, &QPushButton::clicked, this, &ComposeMessage::sendMessage);
    connect(mpUi->attachFile, &QPushButton::clicked, this, &ComposeMessage::openAttachFile);
    connect(mpUi->insertEmoticon, &QPushButton::clicked, this, &ComposeMessage::insertEmoticon);
    // A click on a button leaves the keyboard in the editor (Tab still
    // reaches them): what the user types next belongs to the message.
    for (QPushButton* button : {mpUi->attachFile, mpUi->insertEmoticon, mpUi->sendButton})
        button->setFocusPolicy(Qt::TabFocus);
    for (QObject* watched : {static_cast<QObject*>(mpUi->sendText), static_cast<QObject*>(mpUi->sendText->viewport()),
                             static_cast<QObject*>(mpUi->sendButton), static_cast<QObject*>(mpUi->attachFile)})
        watched->installEventFilter(this);
}

ComposeMessage::~ComposeMessage() = default;

ComposeMessageTextEdit* ComposeMessage::editor() const
{
    return mpUi->sendText;
}
QPushButton* ComposeMessage::sendButton() const
{
    return mpUi->sendButton;
}
QPushButton* ComposeMessage::attachButton() const
{
    return mpUi->attachFile;
}
QPushButton* ComposeMessage::emoticonButton() const
{
    return mpUi->insertEmoticon;
}

void ComposeMessage::setNextAttachFileAnswer(const QString& path)
{
    gNextAttachFileAnswer = path;
}

void ComposeMessage::setMainWindow(MainWindow* pWindow)
{
    mpWindow = pWindow;
    mpUi->sendText->setMainWindow(pWindow);
    mpUi->sendButton->setEnabled(false);
}

void ComposeMessage::setSendEnabled(bool enabled)
{
    mpUi->sendButton->setEnabled(enabled);
}

bool ComposeMessage::isSendEnabled() const
{
    return mpUi->sendButton->isEnabled();
}

void ComposeMessage::setText(const QString& text)
{
    mpUi->sendText->document()->setPlainText(text);
}

QString ComposeMessage::text() const
{
    return mpUi->sendText->document()->toPlainText();
}

void ComposeMessage::attachFile(const QString& path)
{
    // A chip promises a file that can be sent.
    if (!QFileInfo(path).isFile()) {
        LogPrint::log("ComposeMessage: not attached, no such file: %s", path.toStdString());
        return;
    }
    resetContacts();
    auto* item = new AttachItemFile(path);
    mFiles.append(item);
    mpUi->verticalLayout_4->addWidget(item);
    connect(item, &AttachItemFile::signalRemoveFile, this, &ComposeMessage::removeFile);
    focusEditor();
}

void ComposeMessage::focusEditor()
{
    mpUi->sendText->setFocus(Qt::OtherFocusReason);
}

void ComposeMessage::attachContact(Contact* pContact)
{
    if (!pContact)
        return;
    resetFiles();
    resetContacts();
    auto* item = new AttachItemContact(pContact);
    mContacts.append(item);
    mpUi->verticalLayout_4->addWidget(item);
    connect(item, &AttachItemContact::signalRemoveContact, this, &ComposeMessage::removeContact);
}

void ComposeMessage::removeFile(AttachItemFile* pItem)
{
    if (!mFiles.removeOne(pItem))
        return;
    mpUi->verticalLayout_4->removeWidget(pItem);
    // The chip may be the sender of the click that got us here.
    pItem->hide();
    pItem->deleteLater();
}

void ComposeMessage::removeContact(AttachItemContact* pItem)
{
    if (!mContacts.removeOne(pItem))
        return;
    mpUi->verticalLayout_4->removeWidget(pItem);
    pItem->hide();
    pItem->deleteLater();
}

void ComposeMessage::resetFiles()
{
    while (!mFiles.isEmpty())
        removeFile(mFiles.first());
}

void ComposeMessage::resetContacts()
{
    while (!mContacts.isEmpty())
        removeContact(mContacts.first());
}

void ComposeMessage::sendMessage()
{
    if (!mpWindow)
        return;
    const QString text = mpUi->sendText->document()->toPlainText();
    // What the main window could not send stays here, so that nothing the
    // user wrote or attached is lost without a word.
    if (!mFiles.isEmpty()) {
        QStringList paths;
        for (AttachItemFile* item : mFiles)
            paths << item->getFilePath();
        MainWindow::SendResult result = mpWindow->sendFileMessage(text, paths);
        for (AttachItemFile* item : QList<AttachItemFile*>(mFiles))
            if (result.sentFiles.contains(item->getFilePath()))
                removeFile(item);
        if (result.textSent)
            mpUi->sendText->document()->clear();
    } else if (!mContacts.isEmpty()) {
        Contact* contact = nullptr;
        if (TivenClientX* client = mpWindow->client())
            contact =
                client->database().contactStore().findByAddress(mContacts.first()->getAddress().toStdString(), false);
        if (mpWindow->sendContactMessage(text, contact)) {
            resetContacts();
            mpUi->sendText->document()->clear();
        }
    } else if (mpWindow->sendTextMessage(text)) {
        mpUi->sendText->document()->clear();
    }
}

void ComposeMessage::insertEmoticon()
{
    // Built at the first open: its pictures cost start-up time that most runs
    // never need.
    if (!mpChooser) {
        mpChooser = std::make_unique<EmoticonChooserDialog>();
        connect(mpChooser.get(), &EmoticonChooserDialog::selectedEmoji, this, &ComposeMessage::selectedEmoji);
        mpChooser->installEventFilter(this);
    }
    mpChooser->show();
    QPoint g = mpUi->insertEmoticon->mapToGlobal(QPoint(0, 0));
    mpChooser->move(g.x() + mpUi->insertEmoticon->width() - mpChooser->width() + 5, g.y() - mpChooser->height());
}

void ComposeMessage::takeScreenshot()
{
    if (mpWindow)
        mpWindow->showScreenshotDialog();
}

void ComposeMessage::openAttachFile()
{
    if (gNextAttachFileAnswer) {
        QString answer = *gNextAttachFileAnswer;
        gNextAttachFileAnswer.reset();
        if (!answer.isEmpty())
            attachFile(answer);
        focusEditor();
        return;
    }
    QFileDialog dialog(this, QString(), QString(), QString());
    // Only a file that is there can be sent; the dialog says so itself.
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (!gFileDialogState.isEmpty())
        dialog.restoreState(gFileDialogState);
    else
        dialog.setDirectory(QStandardPaths::standardLocations(QStandardPaths::HomeLocation).last());
    const bool accepted = dialog.exec() == QDialog::Accepted;
    focusEditor();
    const QStringList files = accepted ? dialog.selectedFiles() : QStringList();
    if (files.isEmpty())
        return;
    gFileDialogState = dialog.saveState();
    attachFile(files.first());
}

void ComposeMessage::selectedEmoji(QString& glyph)
{
    mpUi->sendText->insertPlainText(glyph);
    // The chooser holds the keyboard while it is open; it goes back to the
    // editor when the chooser closes.
    focusEditor();
}

bool ComposeMessage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mpChooser.get()) {
        // A closing popup hands the keyboard back to whatever window the
        // desktop picks; the user was writing here. (The click that closes
        // the popup goes to it, not to another program.)
        if (event->type() == QEvent::Hide && isVisible()) {
            window()->activateWindow();
            focusEditor();
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::MouseButtonPress) {
        Q_EMIT signalTouched();
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() != QEvent::KeyPress || watched != mpUi->sendText)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return)
        return QWidget::eventFilter(watched, event);
    const int sendKey = AppSettings::getInt(AppSettings::kSendKey, AppSettings::kSendKeyCtrlEnter);
    const bool send = key->modifiers() == Qt::ControlModifier ? sendKey != AppSettings::kSendKeyEnter
                                                              : sendKey == AppSettings::kSendKeyEnter;
    if (key->modifiers() == Qt::ControlModifier && sendKey == AppSettings::kSendKeyEnter) {
        mpUi->sendText->insertPlainText(QStringLiteral("\n"));
        return QWidget::eventFilter(watched, event);
    }
    if (!send)
        return QWidget::eventFilter(watched, event);
    // Without a selected conversation the key sends nothing (the Send button
    // is disabled then); the text stays.
    if (mpUi->sendButton->isEnabled())
        sendMessage();
    return true;
}
