#include "window/Modal.h"


#include <QAbstractButton>
#include <QDialog>
#include <QMessageBox>

#include <deque>

namespace {
bool gTestMode = false;
std::deque<int> gAnswers;
std::vector<Modal::Shown> gShown;

int answerInTest(QDialog& dialog)
{
    int answer = -1;
    bool have = !gAnswers.empty();
    if (have) {
        answer = gAnswers.front();
        gAnswers.pop_front();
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
    Shown s;
    s.className = QString::fromLatin1(dialog.metaObject()->className());
    s.title = dialog.windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(&dialog))
        s.text = box->text();
    gShown.push_back(s);
    if (gTestMode)
        return answerInTest(dialog);
    return dialog.exec();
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
    gAnswers.push_back(answer);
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
