#pragma once

#include "conversation/StreamViewItem.h"

#include <QDate>

namespace Ui {
class StreamItemSeparator;
}

// The line heading a day of the conversation.
class StreamViewItemSeparator : public StreamViewItem {
    Q_OBJECT
public:
    explicit StreamViewItemSeparator(QDate date, QWidget* parent = nullptr);
    ~StreamViewItemSeparator() override;

    QDate date() const { return mDate; }
    QString dateText() const;
    static QString textForDate(QDate date, QDate today);

private:
    std::unique_ptr<Ui::StreamItemSeparator> mpUi;
    QDate mDate;
};
