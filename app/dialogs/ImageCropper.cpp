#include "dialogs/ImageCropper.h"

#include "dialogs/DialogWindow.h"
#include "log/LogPrint.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTransform>
#include <QVariant>

namespace {
QString gComponentUrl = QStringLiteral("qrc:/components/image_cropper/ImageCropper.qml");
}

void ImageCropper::setComponentUrlForTest(const QString& url)
{
    gComponentUrl = url;
}

ImageCropper::ImageCropper(QObject* parent) : QObject(parent)
{
}

ImageCropper::~ImageCropper() = default;

bool ImageCropper::init(QQmlEngine* engine, QQuickItem* parentItem)
{
    mpCropperItem = nullptr;
    QQmlComponent component(engine, QUrl(gComponentUrl), parentItem);
    // The root fills its parent item: it gets that parent before its
    // bindings are first evaluated.
    QObject* object = component.beginCreate(engine->rootContext());
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item) {
        item->setParent(parentItem);
        item->setParentItem(parentItem);
    }
    if (object)
        component.completeCreate();
    for (const QQmlError& e : component.errors())
        LogPrint::log(e.toString().toStdString());
    if (!item) {
        delete object;
        return false;
    }
    mpCropperItem = item;
    QQmlEngine::setObjectOwnership(item, QQmlEngine::JavaScriptOwnership);
    connect(item, SIGNAL(signalOk()), this, SLOT(onSelect()));
    connect(item, SIGNAL(signalCancel()), this, SLOT(onCancel()));
    connect(item, SIGNAL(signalPickImage()), this, SLOT(onPickImage()));
    connect(item, SIGNAL(signalRotateLeft()), this, SLOT(onRotateLeft()));
    connect(item, SIGNAL(signalRotateRight()), this, SLOT(onRotateRight()));
    return true;
}

void ImageCropper::setImage(const QImage& image)
{
    mImage = image;
    if (mImage.width() > kMaxSide || mImage.height() > kMaxSide) {
        if (mImage.width() > mImage.height())
            mImage = mImage.scaledToWidth(kMaxSide, Qt::FastTransformation);
        else
            mImage = mImage.scaledToHeight(kMaxSide, Qt::FastTransformation);
    }
    if (mpCropperItem)
        QMetaObject::invokeMethod(mpCropperItem, "setImage", Q_ARG(QVariant, QVariant(picture())));
}

QString ImageCropper::picture() const
{
    return DialogWindow::imageToDataUrl(mImage);
}

void ImageCropper::onPickImage()
{
    Q_EMIT signalPickImage();
}

void ImageCropper::onRotateLeft()
{
    QTransform t;
    t.rotate(-90);
    setImage(mImage.transformed(t, Qt::FastTransformation));
}

void ImageCropper::onRotateRight()
{
    QTransform t;
    t.rotate(90);
    setImage(mImage.transformed(t, Qt::FastTransformation));
}

void ImageCropper::onSelect()
{
    if (mpCropperItem) {
        float sx = mpCropperItem->property("selectionX").toFloat();
        float sy = mpCropperItem->property("selectionY").toFloat();
        float sw = mpCropperItem->property("selectionWidth").toFloat();
        float sh = mpCropperItem->property("selectionHeight").toFloat();
        float w = float(mImage.width());
        float h = float(mImage.height());
        int x1 = int(w * sx);
        int y1 = int(h * sy);
        int x2 = x1 + int(w * sw) - 1;
        int y2 = y1 + int(h * sh) - 1;
        mImage = mImage.copy(QRect(QPoint(x1, y1), QPoint(x2, y2)));
    }
    Q_EMIT signalSelect();
}

void ImageCropper::onCancel()
{
    Q_EMIT signalCancel();
}
