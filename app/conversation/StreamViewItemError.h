#pragma once

#include "conversation/StreamViewItem.h"

namespace Ui {
class StreamItemError;
} // namespace Ui

// Stands in for a message of a type the view does not know.
class StreamViewItemError : public StreamViewItem {
    Q_OBJECT
public:
    explicit StreamViewItemError(QWidget* parent = nullptr);
    ~StreamViewItemError() override;

    void update(Message* pMessage) override;
    void setupContent(QWidget* pContent) override;

private:
    std::unique_ptr<Ui::StreamItemError> mpUi;
};
