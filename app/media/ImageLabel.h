#pragma once

#include <QLabel>

// A label that shows a picture scaled into a box fixed at its first use.
class ImageLabel : public QLabel {
    Q_OBJECT
public:
    explicit ImageLabel(QWidget* parent = nullptr);

    // mode 0 fills the box along the picture's longer side, 1 the box width,
    // any other value the box height; maxScale caps the scaled side as a multiple
    // of the box, maxRatio is the largest height-to-width ratio shown uncut.
    void setImage(const QPixmap& picture, int mode, float maxScale, float maxRatio);

private:
    int mBoxWidth = 0;
    int mBoxHeight = 0;
};
