#pragma once

#include "dialogs/DialogWindow.h"

class Contact;
class MainWindow;

// One contact's picture, name, address and key fingerprint, with the deletion
// of its messages or of the contact itself.
class ContactDetailsDialog : public DialogWindow {
    Q_OBJECT
public:
    explicit ContactDetailsDialog(MainWindow* pMainWindow);

    // Fills the page and runs the dialog modally.
    void showContact(Contact* pContact);
    // The part of showContact before the modal run; false when the page
    // could not be made (then nothing shows).
    bool prepare(Contact* pContact);
    void setPhoto(const QImage& image);

private Q_SLOTS:
    void onDialogButton(int iButton);
    void onDeleteMessages();
    void onDeleteContact();

private:
    MainWindow* mpMainWindow;
    Contact* mpContact = nullptr;
};
