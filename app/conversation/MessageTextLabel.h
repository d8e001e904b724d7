#pragma once

#include <QLabel>

// The word-wrapped rich-text label of a message. A label with a minimum width
// lays its text out at that width at least, so for any width up to it the
// height is that of its size hint, which it has worked out already; the
// label's own answer would lay the whole text out twice more for each item.
class MessageTextLabel : public QLabel {
    Q_OBJECT
public:
    explicit MessageTextLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;
};
