#pragma once

#include <QString>

#include <functional>
#include <vector>

class QDialog;
class QMessageBox;

// Every modal dialog and message box of the window runs through here, so that
// tests can answer them without a user. A dialog run here never quits the
// program when it closes while the main window is hidden in the tray.
namespace Modal {

struct Shown {
    QString className;
    QString title;
    QString text;
};

// Runs the dialog modally and returns its result. For a message box the
// clicked button is then box.clickedButton() as usual.
int exec(QDialog& dialog);

// A parentless message box with a plain text (outside input stays plain) and
// an "Ok" button, waited for.
void message(const QString& text, const QString& title = QString());

// The two-button question of a destructive action, in a parentless box with a
// rich text; true when the first button was clicked.
bool confirm(const QString& title, const QString& text, const QString& yes, const QString& no);

// Test hooks. In test mode no dialog waits for a user: the next queued answer
// is taken (for a message box the index of the button to click, in the order
// the buttons were added; for another dialog its result code), and with none
// queued the dialog is rejected. Every dialog shown in test mode is recorded;
// outside it nothing is kept.
void setTestMode(bool on);
bool testMode();
void pushAnswer(int answer);
// The next dialog is handed to the action instead (which clicks its buttons as
// a user would); a dialog the action left open is then rejected.
void pushAction(std::function<void(QDialog&)> action);
// Clicks the dialog's button with that text; false when it has none.
bool clickButton(QDialog& dialog, const QString& text);
void clearAnswers();
const std::vector<Shown>& shown();
void clearShown();

} // namespace Modal
