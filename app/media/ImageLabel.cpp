#include "media/ImageLabel.h"

#include <QPixmap>

#include <algorithm>

ImageLabel::ImageLabel(QWidget* parent) : QLabel(parent) {}

void ImageLabel::setImage(const QPixmap& picture, int mode, float maxScale, float maxRatio)
{
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    if (mBoxHeight == 0)
        mBoxHeight = height();
    if (mBoxWidth == 0)
        mBoxWidth = width();
    int w = mBoxWidth;
    int h = mBoxHeight;
    const float pw = static_cast<float>(picture.width());
    const float ph = static_cast<float>(picture.height());
    if (mode == 1 || (mode == 0 && picture.width() > picture.height()))
        h = static_cast<int>(static_cast<float>(h) * std::min(maxScale, ph / pw));
    else
        w = static_cast<int>(static_cast<float>(w) * std::min(maxScale, pw / ph));
    w = std::max(w, 1);
    h = std::max(h, 1);
    const QPixmap scaled = picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (static_cast<float>(h) / static_cast<float>(w) > maxRatio) {
        const int cut = static_cast<int>(static_cast<float>(w) * maxRatio);
        setPixmap(scaled.copy(0, (h - cut) / 2, w, cut));
        h = cut;
    } else {
        setPixmap(scaled);
    }
    setMinimumWidth(w);
    setMaximumWidth(w);
    setMinimumHeight(h);
    setMaximumHeight(h);
    updateGeometry();
}
