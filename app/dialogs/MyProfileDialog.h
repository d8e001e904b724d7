#pragma once

#include "dialogs/DialogWindow.h"
#include "dialogs/ImageCropper.h"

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

    ImageCropper& imageCropper() { return mImageCropper; }
    const std::vector<uint8_t>& photoData() const { return mPhotoData; }

private Q_SLOTS:
    void onDialogButton(int iButton);
    void onPickPhoto();
    void onImageCropperCancel();
    void onImageCropperSelect();
    void onImageCropperPickImage();

private:
    TivenClient* mpClient = nullptr;
    std::vector<uint8_t> mPhotoData;
    ImageCropper mImageCropper;
};
