#pragma once

#include <QImage>
#include <QObject>
#include <QString>

class QQmlEngine;
class QQuickItem;

// The bridge of the cropper component: holds the picture, hands it to the
// component, turns it and makes the final square cut.
class ImageCropper : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture)
public:
    // Pictures are held at most this many pixels on their longer side.
    static constexpr int kMaxSide = 2048;

    explicit ImageCropper(QObject* parent = nullptr);
    ~ImageCropper() override;

    // Creates the component under the page item; false (with its errors
    // logged) when it cannot be created.
    bool init(QQmlEngine* engine, QQuickItem* parentItem);
    void setImage(const QImage& image);
    QImage image() const { return mImage; }
    QString picture() const;
    QQuickItem* cropperItem() const { return mpCropperItem; }
    // Tests point the bridge at a component that does not load.
    static void setComponentUrlForTest(const QString& url);

Q_SIGNALS:
    void signalSelect();
    void signalCancel();
    void signalPickImage();

public Q_SLOTS:
    void onPickImage();
    void onRotateLeft();
    void onRotateRight();
    void onSelect();
    void onCancel();

private:
    QQuickItem* mpCropperItem = nullptr;
    QImage mImage;
};
