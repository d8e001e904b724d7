#pragma once

#include "dialogs/ImageCropper.h"
#include "media/MediaUtil.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class QQuickItem;
class QQuickWidget;

// The frame of every QML dialog: a modal widget dialog that shows the frame
// document with a page stack above a row of up to five dialog buttons, and
// sizes itself from the limits the page on top declares.
class DialogWindow : public QDialog {
    Q_OBJECT
public:
    explicit DialogWindow(QWidget* parent);
    ~DialogWindow() override;

    bool init(const QString& title, const QString& pageUrl);
    QQuickItem* setPage(const QString& pageUrl);
    QQuickItem* pushPage(const QString& pageUrl);
    bool popPage();
    void updatePageLayout();

    static QString imageToDataUrl(const QImage& image);

    // Contact and group pictures as the dialogs decode them; a picture beyond
    // the bounds, or one that does not decode, leaves a log line.
    static constexpr ImageBounds kCardPicture = logged(kCardPictureBounds, "DialogWindow: picture");
    // The open-file dialog for pictures; empty when cancelled. In test mode
    // the next queued file name is taken instead (none: cancelled).
    static QString chooseImageFile(QWidget* parent, const QString& caption, const QString& filter);
    static void pushImageFileForTest(const QString& path);
    // The common picture step of the profile and group dialogs: a file that
    // cannot be read as a picture gets a message, a null image comes back.
    static QImage pickImage(QWidget* parent, const QString& caption, const QString& filter);

    QQuickWidget* quickWidget() const { return mpQuickWidget; }
    ImageCropper& imageCropper() { return mImageCropper; }
    const QList<QQuickItem*>& pages() const { return mPages; }
    QObject* rootObject() const;

public Q_SLOTS:
    void onMinimumWidthChanged();
    void onMinimumHeightChanged();
    void onMaximumWidthChanged();
    void onMaximumHeightChanged();

protected:
    // Finds, among the descendants of the item, the item with that object name.
    static QQuickItem* findItem(QQuickItem* under, const QString& objectName);
    // The picture step of the profile and group dialogs: a picked file opens
    // the cropper page over the dialog, where another file may be picked with
    // the same caption and filter; the chosen cut becomes the 384 x 384 card
    // JPEG in mPickedPicture and is shown through showPickedPicture.
    void pickPicture(const QString& caption, const QString& filter);
    virtual void showPickedPicture(const QImage& image);

    QQuickWidget* mpQuickWidget = nullptr;
    QList<QQuickItem*> mPages;
    ImageCropper mImageCropper;
    std::vector<uint8_t> mPickedPicture;

private Q_SLOTS:
    void onImageCropperPickImage();
    void onImageCropperCancel();
    void onImageCropperSelect();

private:
    // The cropper page over the dialog with that picture; false (the page
    // taken back) when the cropper cannot be made.
    bool openImageCropper(const QImage& image);
    QString mPickCaption;
    QString mPickFilter;

    QQuickItem* createPage(const QString& pageUrl);
    // Creates the page and hands it to the frame document's method of that name.
    QQuickItem* addPage(const QString& pageUrl, const char* frameMethod);
};
