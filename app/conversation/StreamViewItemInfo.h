#pragma once

#include "conversation/StreamViewItem.h"

namespace Ui {
class StreamItemInfo;
} // namespace Ui

// A one-line note for messages that change records rather than talk.
class StreamViewItemInfo : public StreamViewItem {
    Q_OBJECT
public:
    StreamViewItemInfo(const QString& text, const QString& iconPath, QWidget* parent = nullptr);
    ~StreamViewItemInfo() override;

    void update(Message* pMessage) override;
    void setupContent(QWidget* pContent) override;

    QString noteText() const { return mText; }
    QString iconPath() const { return mIconPath; }

private:
    std::unique_ptr<Ui::StreamItemInfo> mpUi;
    QString mText;
    QString mIconPath;
};
