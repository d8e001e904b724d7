#pragma once

#include "dialogs/DialogWindow.h"

#include <cstdint>
#include <vector>

class TivenClient;

// The own address, name and photo; changes go to the own devices and, when
// chosen, to every trusted contact.
class MyProfileDialog : public DialogWindow {
    Q_OBJECT
public:
    explicit MyProfileDialog(QWidget* parent);

    bool showProfile(TivenClient* pClient);
    // The part of showProfile before the modal run.
    bool prepare(TivenClient* pClient);
    void setPhoto(const QImage& image);

    const std::vector<uint8_t>& photoData() const { return mPickedPicture; }

protected:
    void showPickedPicture(const QImage& image) override { setPhoto(image); }

private Q_SLOTS:
    void onDialogButton(int iButton);
    void onPickPhoto();

private:
    TivenClient* mpClient = nullptr;
};
