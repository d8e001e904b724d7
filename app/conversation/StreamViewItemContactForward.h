#pragma once

#include "conversation/StreamViewItem.h"

namespace Ui {
class StreamItemContactForward;
}

// A forwarded contact card with the button that asks to add the person.
class StreamViewItemContactForward : public StreamViewItem {
    Q_OBJECT
public:
    explicit StreamViewItemContactForward(QWidget* parent = nullptr);
    ~StreamViewItemContactForward() override;

    void update(Message* pMessage) override;
    void setupContent(QWidget* pContent) override;

    Ui::StreamItemContactForward* form() const { return mpUi.get(); }

public Q_SLOTS:
    void slotAddContact();

private:
    std::unique_ptr<Ui::StreamItemContactForward> mpUi;
    bool mPhotoShown = false;
};
