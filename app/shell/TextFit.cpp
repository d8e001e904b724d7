#include "shell/TextFit.h"

#include <QEvent>
#include <QLabel>
#include <QObject>
#include <QVariant>

namespace {

class HeightHolder : public QObject {
public:
    explicit HeightHolder(QLabel* label) : QObject(label), mpLabel(label) { fit(); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::LanguageChange:
        case QEvent::Show:
            fit();
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit()
    {
        const int height = mpLabel->heightForWidth(mpLabel->width());
        if (height > 0 && height != mpLabel->minimumHeight())
            mpLabel->setMinimumHeight(height);
    }

    QLabel* mpLabel;
};

} // namespace

void TextFit::holdHeight(QLabel* label)
{
    static const char* const kHeld = "orvTextFitHeld";
    if (!label || !label->wordWrap() || label->property(kHeld).toBool())
        return;
    label->setProperty(kHeld, true);
    label->installEventFilter(new HeightHolder(label));
}

void TextFit::growPlacedLabels(QWidget* form)
{
    // The style sheet's fonts count, which only polishing applies.
    form->ensurePolished();
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (!label->wordWrap() || label->text().isEmpty())
            continue;
        label->ensurePolished();
        const int height = label->heightForWidth(label->width());
        if (height <= label->height())
            continue;
        QRect grown = label->geometry();
        grown.setHeight(height);
        bool free = label->parentWidget() && label->parentWidget()->rect().contains(grown);
        for (QObject* other : label->parentWidget() ? label->parentWidget()->children() : QObjectList()) {
            auto* sibling = qobject_cast<QWidget*>(other);
            if (free && sibling && sibling != label && !sibling->isWindow() && sibling->geometry().intersects(grown) &&
                !sibling->geometry().intersects(label->geometry()))
                free = false;
        }
        if (free)
            label->setGeometry(grown);
    }
}
