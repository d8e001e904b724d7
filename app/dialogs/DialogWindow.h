#pragma once

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

class ImageCropper;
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

    // Pictures from files and peers are decoded with bounds; a picture beyond
    // them, or one that does not decode, gives a null image and a log line.
    static QImage decodeJpeg(const std::vector<uint8_t>& bytes);
    // A picture file as the file dialogs hand it over: the orientation stored
    // in the file applied, very large pictures read scaled down.
    static QImage readImageFile(const QString& path);
    // The open-file dialog for pictures; empty when cancelled. In test mode
    // the next queued file name is taken instead (none: cancelled).
    static QString chooseImageFile(QWidget* parent, const QString& caption, const QString& filter);
    static void pushImageFileForTest(const QString& path);
    // The common picture step of the profile and group dialogs: a file that
    // cannot be read as a picture gets a message, a null image comes back.
    static QImage pickImage(QWidget* parent, const QString& caption, const QString& filter);

    QQuickWidget* quickWidget() const { return mpQuickWidget; }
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
    // The cropper page over the dialog with that picture; false (the page
    // taken back) when the cropper cannot be made.
    bool openImageCropper(ImageCropper& cropper, const QImage& image);
    // Takes the cropper page back and stores the cropped picture into data as
    // the 384 x 384 card JPEG; answers the picture to show (null when none).
    QImage takeCroppedPicture(ImageCropper& cropper, std::vector<uint8_t>& data);

    QQuickWidget* mpQuickWidget = nullptr;
    QList<QQuickItem*> mPages;

private:
    QQuickItem* createPage(const QString& pageUrl);
    // Creates the page and hands it to the frame document's method of that name.
    QQuickItem* addPage(const QString& pageUrl, const char* frameMethod);
};
