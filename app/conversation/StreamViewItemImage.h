#pragma once

#include "conversation/StreamViewItemTransfer.h"

namespace Ui {
class StreamItemImage;
} // namespace Ui

class StreamViewItemImage : public StreamViewItemTransfer {
    Q_OBJECT
public:
    explicit StreamViewItemImage(QWidget* parent = nullptr);
    ~StreamViewItemImage() override;

    void update(Message* pMessage) override;
    QString text() override;
    void setupContent(QWidget* pContent) override;
    void setHighlighted(bool bHighlighted);

    Ui::StreamItemImage* form() const { return mpUi.get(); }

public Q_SLOTS:
    void showContextMenu(const QPoint& pos);

protected:
    void setHighlightedFrame(bool bHighlighted) override { setHighlighted(bHighlighted); }
    QRect hitArea() const override;
    void startDrag() override;
    QString openText() const override { return tr("&Open Image"); }
    QString showText() const override { return tr("&Show Image in Explorer"); }
    QLabel* transferStatusLabel() const override;
    QLabel* downloadLabel() const override;
    QProgressBar* progressBar() const override;

private:
    std::unique_ptr<Ui::StreamItemImage> mpUi;
    bool mPreviewShown = false;
};
