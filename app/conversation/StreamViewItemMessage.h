#pragma once

#include "conversation/StreamViewItem.h"

namespace Ui {
class StreamItemMessage;
}

// A text message: one word-wrapped rich-text label.
class StreamViewItemMessage : public StreamViewItem {
    Q_OBJECT
public:
    explicit StreamViewItemMessage(QWidget* parent = nullptr);
    ~StreamViewItemMessage() override;

    void update(Message* pMessage) override;
    QString text() override;
    void setupContent(QWidget* pContent) override;
    void forgetShown() override;

    QLabel* textLabel() const;

private:
    std::unique_ptr<Ui::StreamItemMessage> mpUi;
    QString mShownText;
    bool mTextShown = false;
};
