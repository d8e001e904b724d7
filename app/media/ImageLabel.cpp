#include "media/ImageLabel.h"

#include <QPixmap>

#include <algorithm>

ImageLabel::ImageLabel(QWidget* parent) : QLabel(parent)
{
}

void ImageLabel::setImage(const QPixmap& picture, int mode, float maxScale, float maxRatio)
{
    // An empty picture has no ratio to scale by: show nothing, keep the box.
    if (picture.width() <= 0 || picture.height() <= 0) {
        clear();
        return;
    }
    if (mBoxHeight == 0)
        mBoxHeight = height();
    if (mBoxWidth == 0)
        mBoxWidth = width();
    int w = mBoxWidth;
    int h = mBoxHeight;
    bool fillWidth = mode == 1 || (mode == 0 && picture.width() > picture.height());
    if (fillWidth)
        h = int(float(h) * std::min(maxScale, float(picture.height()) / float(picture.width())));
    else
        w = int(float(w) * std::min(maxScale, float(picture.width()) / float(picture.height())));
    if (w > 0 && float(h) / float(w) > maxRatio) {
        QPixmap scaled = picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        int cut = int(float(w) * maxRatio);
        setPixmap(scaled.copy(0, (h - cut) / 2, w, cut));
        h = cut;
    } else {
        setPixmap(picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    setMinimumWidth(w);
    setMaximumWidth(w);
    setMinimumHeight(h);
    setMaximumHeight(h);
    updateGeometry();
}
