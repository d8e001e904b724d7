#include "dialogs/DialogWindow.h"

#include "dialogs/ImageCropper.h"
#include "log/LogPrint.h"
#include "media/MediaUtil.h"
#include "shell/Modal.h"

#include <QBuffer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QTransform>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {
constexpr int kNoLimit = 16777215;

std::deque<QString> gTestImageFiles;

void logQmlErrors(const QList<QQmlError>& errors)
{
    for (const QQmlError& e : errors)
        LogPrint::log(e.toString().toStdString());
}
} // namespace

DialogWindow::DialogWindow(QWidget* parent) : QDialog(parent)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowModality(Qt::ApplicationModal);
    setModal(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mpQuickWidget = new QQuickWidget();
    mpQuickWidget->setClearColor(palette().brush(QPalette::Current, QPalette::Window).color());
    mpQuickWidget->setResizeMode(QQuickWidget::SizeRootObjectToView);
    layout->addWidget(mpQuickWidget);
    connect(&mImageCropper, &ImageCropper::signalCancel, this, &DialogWindow::onImageCropperCancel,
            Qt::QueuedConnection);
    connect(&mImageCropper, &ImageCropper::signalSelect, this, &DialogWindow::onImageCropperSelect,
            Qt::QueuedConnection);
    connect(&mImageCropper, &ImageCropper::signalPickImage, this, &DialogWindow::onImageCropperPickImage,
            Qt::QueuedConnection);
}

DialogWindow::~DialogWindow() = default;

QObject* DialogWindow::rootObject() const
{
    return mpQuickWidget->rootObject();
}

bool DialogWindow::init(const QString& title, const QString& pageUrl)
{
    setWindowTitle(title);
    mpQuickWidget->setSource(QUrl(QStringLiteral("qrc:/dialogs/DialogWindow.qml")));
    if (!mpQuickWidget->rootObject()) {
        // A frame that does not load (a QML module missing at run time, say)
        // leaves no window to show.
        logQmlErrors(mpQuickWidget->errors());
        return false;
    }
    return setPage(pageUrl) != nullptr;
}

QQuickItem* DialogWindow::createPage(const QString& pageUrl)
{
    QQmlComponent component(mpQuickWidget->engine(), QUrl(pageUrl));
    QObject* object = component.create();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (!item) {
        logQmlErrors(component.errors());
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::JavaScriptOwnership);
    return item;
}

QQuickItem* DialogWindow::addPage(const QString& pageUrl, const char* frameMethod)
{
    QObject* root = rootObject();
    if (!root)
        return nullptr;
    QQuickItem* item = createPage(pageUrl);
    if (!item)
        return nullptr;
    mPages.append(item);
    QMetaObject::invokeMethod(root, frameMethod, Q_ARG(QVariant, QVariant::fromValue(item)));
    updatePageLayout();
    return item;
}

QQuickItem* DialogWindow::setPage(const QString& pageUrl)
{
    return addPage(pageUrl, "setPage");
}

QQuickItem* DialogWindow::pushPage(const QString& pageUrl)
{
    return addPage(pageUrl, "pushPage");
}

bool DialogWindow::popPage()
{
    if (mPages.size() < 2)
        return false;
    QQuickItem* page = mPages.takeLast();
    QMetaObject::invokeMethod(rootObject(), "popPage", Q_ARG(QVariant, QVariant::fromValue(page)));
    updatePageLayout();
    return true;
}

void DialogWindow::updatePageLayout()
{
    QObject* root = rootObject();
    if (!root || mPages.isEmpty())
        return;
    QMetaObject::invokeMethod(root, "updatePageLayout", Q_ARG(QVariant, QVariant::fromValue(mPages.last())));
    mpQuickWidget->show();
    int minWidth = root->property("minWidth").toInt();
    int minHeight = root->property("minHeight").toInt();
    int maxWidth = root->property("maxWidth").toInt();
    int maxHeight = root->property("maxHeight").toInt();
    int restoreWidth = root->property("restoreWidth").toInt();
    int restoreHeight = root->property("restoreHeight").toInt();
    bool resizable = root->property("resizable").toBool();
    mpQuickWidget->setMinimumSize(minWidth, minHeight);
    setSizeGripEnabled(resizable);
    if (resizable) {
        mpQuickWidget->setMaximumSize(maxWidth ? maxWidth : kNoLimit, maxHeight ? maxHeight : kNoLimit);
        if (restoreWidth > 0 && restoreHeight > 0)
            setFixedSize(restoreWidth, restoreHeight);
        layout()->setSizeConstraint(QLayout::SetMinAndMaxSize);
    } else {
        layout()->setSizeConstraint(QLayout::SetFixedSize);
        mpQuickWidget->resize(minWidth, minHeight);
        setFixedSize(minWidth, minHeight);
    }
}

void DialogWindow::onMinimumWidthChanged()
{
    if (QObject* root = rootObject())
        mpQuickWidget->setMinimumWidth(root->property("minWidth").toInt());
}

void DialogWindow::onMinimumHeightChanged()
{
    if (QObject* root = rootObject())
        mpQuickWidget->setMinimumHeight(root->property("minHeight").toInt());
}

void DialogWindow::onMaximumWidthChanged()
{
    if (QObject* root = rootObject()) {
        int w = root->property("maxWidth").toInt();
        mpQuickWidget->setMaximumWidth(w ? w : kNoLimit);
    }
}

void DialogWindow::onMaximumHeightChanged()
{
    if (QObject* root = rootObject()) {
        int h = root->property("maxHeight").toInt();
        mpQuickWidget->setMaximumHeight(h ? h : kNoLimit);
    }
}

QString DialogWindow::imageToDataUrl(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

QString DialogWindow::chooseImageFile(QWidget* parent, const QString& caption, const QString& filter)
{
    if (Modal::testMode()) {
        if (gTestImageFiles.empty())
            return QString();
        QString path = gTestImageFiles.front();
        gTestImageFiles.pop_front();
        return path;
    }
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

void DialogWindow::pushImageFileForTest(const QString& path)
{
    gTestImageFiles.push_back(path);
}

QImage DialogWindow::pickImage(QWidget* parent, const QString& caption, const QString& filter)
{
    QString path = chooseImageFile(parent, caption, filter);
    if (path.isEmpty())
        return QImage();
    QImage image;
    if (!loadImageFileBounded(path, image, logged(kPickedFileBounds, "DialogWindow: picture file")))
        Modal::message(tr("The file %1 could not be read as a picture.").arg(path));
    return image;
}

void DialogWindow::pickPicture(const QString& caption, const QString& filter)
{
    mPickCaption = caption;
    mPickFilter = filter;
    QImage image = pickImage(this, caption, filter);
    if (!image.isNull())
        openImageCropper(image);
}

void DialogWindow::showPickedPicture(const QImage&)
{
}

void DialogWindow::onImageCropperPickImage()
{
    QImage image = pickImage(this, mPickCaption, mPickFilter);
    if (!image.isNull())
        mImageCropper.setImage(image);
}

void DialogWindow::onImageCropperCancel()
{
    popPage();
}

void DialogWindow::onImageCropperSelect()
{
    popPage();
    QImage cut = mImageCropper.image();
    std::vector<uint8_t> jpeg;
    if (!scaleImageToJpeg(cut, jpeg, 384, 384, 65, true) || jpeg.empty())
        return;
    mPickedPicture = jpeg;
    QImage shown;
    if (decodeImageBounded(mPickedPicture, "JPG", shown, kCardPicture))
        showPickedPicture(shown);
}

bool DialogWindow::openImageCropper(const QImage& image)
{
    QQuickItem* page = pushPage(QStringLiteral("qrc:/dialogs/ImageCropperDialog.qml"));
    if (!page)
        return false;
    if (!mImageCropper.init(mpQuickWidget->engine(), page)) {
        // Without its component the cropper page has no controls at all.
        popPage();
        return false;
    }
    mImageCropper.setImage(image);
    return true;
}

QQuickItem* DialogWindow::findItem(QQuickItem* under, const QString& objectName)
{
    if (!under)
        return nullptr;
    return under->findChild<QQuickItem*>(objectName);
}
