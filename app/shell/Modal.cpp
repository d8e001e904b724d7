#include "shell/Modal.h"

#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <QLabel>
#include <QLineEdit>

#include <deque>

namespace {
bool gTestMode = false;
struct Answer {
    int code = -1;
    std::function<void(QDialog&)> action;
};
std::deque<Answer> gAnswers;
std::vector<Modal::Shown> gShown;

int answerInTest(QDialog& dialog)
{
    int answer = -1;
    bool have = !gAnswers.empty();
    std::function<void(QDialog&)> action;
    if (have) {
        answer = gAnswers.front().code;
        action = std::move(gAnswers.front().action);
        gAnswers.pop_front();
    }
    if (action) {
        // Closing must not depend on the dialog having been shown.
        bool done = false;
        QMetaObject::Connection c = QObject::connect(&dialog, &QDialog::finished, [&done](int) { done = true; });
        action(dialog);
        QObject::disconnect(c);
        if (!done)
            dialog.reject();
        return dialog.result();
    }
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        QList<QAbstractButton*> buttons = box->buttons();
        if (have && answer >= 0 && answer < buttons.size()) {
            buttons.at(answer)->click();
            return box->result();
        }
        box->reject();
        return box->result();
    }
    if (have)
        dialog.done(answer);
    else
        dialog.reject();
    return dialog.result();
}
} // namespace

namespace Modal {

int exec(QDialog& dialog)
{
    dialog.setAttribute(Qt::WA_QuitOnClose, false);
    if (!gTestMode)
        return dialog.exec();
    Shown s;
    s.className = QString::fromLatin1(dialog.metaObject()->className());
    s.title = dialog.windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
        s.text = box->text();
    } else {
        // The dialog's texts, for tests that check what the user was asked.
        for (QWidget* w : dialog.findChildren<QWidget*>()) {
            QString t;
            if (auto* label = qobject_cast<QLabel*>(w))
                t = label->text();
            else if (auto* edit = qobject_cast<QLineEdit*>(w))
                t = edit->text();
            if (!t.isEmpty())
                s.text += (s.text.isEmpty() ? QString() : QStringLiteral("\n")) + t;
        }
    }
    gShown.push_back(s);
    return answerInTest(dialog);
}

void message(const QString& text, const QString& title)
{
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!title.isEmpty())
        box.setWindowTitle(title);
    box.addButton(QMessageBox::Ok);
    exec(box);
}

bool confirm(const QString& title, const QString& text, const QString& yes, const QString& no)
{
    QMessageBox box;
    box.setWindowTitle(title);
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
    box.addButton(no, QMessageBox::RejectRole);
    exec(box);
    return box.clickedButton() == accept;
}

void setTestMode(bool on)
{
    gTestMode = on;
}

bool testMode()
{
    return gTestMode;
}

void pushAnswer(int answer)
{
    gAnswers.push_back(Answer{answer, {}});
}

void pushAction(std::function<void(QDialog&)> action)
{
    gAnswers.push_back(Answer{-1, std::move(action)});
}

bool clickButton(QDialog& dialog, const QString& text)
{
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (button->text() == text) {
            button->click();
            return true;
        }
    }
    return false;
}

void clearAnswers()
{
    gAnswers.clear();
}

const std::vector<Shown>& shown()
{
    return gShown;
}

void clearShown()
{
    gShown.clear();
}

} // namespace Modal
