#include "conversation/StreamViewItemSeparator.h"

#include "ui_StreamItemSeparator.h"

#include <QLocale>

StreamViewItemSeparator::StreamViewItemSeparator(QDate date, QWidget* parent)
    : StreamViewItem(parent), mpUi(std::make_unique<Ui::StreamItemSeparator>()), mDate(date)
{
    mpUi->setupUi(this);
    mpUi->labelDate->setText(textForDate(date, QDate::currentDate()));
}

StreamViewItemSeparator::~StreamViewItemSeparator() = default;

QString StreamViewItemSeparator::dateText() const
{
    return mpUi->labelDate->text();
}

QString StreamViewItemSeparator::textForDate(QDate date, QDate today)
{
    if (date == today)
        return tr("Today");
    QString text = QLocale::system().toString(date, QLocale::LongFormat);
    if (date.year() == today.year())
        text.remove(QString::number(today.year()).rightJustified(4, QLatin1Char('0')));
    return text;
}
