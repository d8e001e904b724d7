#pragma once

#include "conversation/StreamViewItemTransfer.h"

namespace Ui {
class StreamItemFile;
} // namespace Ui

class StreamViewItemFile : public StreamViewItemTransfer {
    Q_OBJECT
public:
    explicit StreamViewItemFile(QWidget* parent = nullptr);
    ~StreamViewItemFile() override;

    void update(Message* pMessage) override;
    QString text() override;
    void setupContent(QWidget* pContent) override;
    void setHighlighted(bool bHighlighted);

    Ui::StreamItemFile* form() const { return mpUi.get(); }

public Q_SLOTS:
    void showContextMenu(const QPoint& pos);

protected:
    void setHighlightedFrame(bool bHighlighted) override { setHighlighted(bHighlighted); }
    QRect hitArea() const override;
    void startDrag() override;
    QString openText() const override { return tr("&Open File"); }
    QString showText() const override { return tr("&Show File in Explorer"); }
    QLabel* transferStatusLabel() const override;
    QLabel* downloadLabel() const override;
    QProgressBar* progressBar() const override;

private:
    std::unique_ptr<Ui::StreamItemFile> mpUi;
};
