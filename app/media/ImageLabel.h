#pragma once

#include <QLabel>

// A label showing a picture scaled into a fixed box and cut to a largest
// height-to-width ratio; it then takes exactly the size of what it shows.
class ImageLabel : public QLabel {
    Q_OBJECT
public:
    explicit ImageLabel(QWidget* parent = nullptr);

    // mode 0 fills the box along the picture's longer side, 1 the box width,
    // any other value the box height.
    void setImage(const QPixmap& picture, int mode, float maxScale, float maxRatio);

private:
    int mBoxWidth = 0;
    int mBoxHeight = 0;
};
