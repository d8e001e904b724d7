#pragma once

#include <QLabel>

// A one-line label that paints its text cut with an ellipsis to its width.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // Hides QLabel::setText on purpose: the forms call it through this type.
    void setText(const QString& text);
    void updateElidedText(int width);
    const QString& elidedText() const { return mElidedText; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Qt::TextElideMode mElideMode = Qt::ElideRight;
    QString mElidedText;
};
