#include "composer/EmoticonChooserDialog.h"

#include "composer/Emoticons.h"

#include "ui_EmoticonChooserDialog.h"

#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

EmoticonChooserDialog::EmoticonChooserDialog(QWidget* parent)
    : QDialog(parent), mpUi(std::make_unique<Ui::EmoticonChooserDialog>())
{
    fillEmoticonTable();
    mpUi->setupUi(this);
    setWindowFlags(Qt::Popup | Qt::NoDropShadowWindowHint);
    QPalette palette = mpUi->emoticonsFrame->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setBrush(group, QPalette::Window, QBrush(Qt::white, Qt::SolidPattern));
    mpUi->emoticonsFrame->setPalette(palette);

    const auto& glyphs = emoticonChooserGlyphs();
    for (int i = 0; i < static_cast<int>(glyphs.size()); ++i) {
        auto* button = new QPushButton(mpUi->emoticonsFrame);
        button->setFlat(true);
        const QString glyph = QString::fromStdString(glyphs[static_cast<size_t>(i)]);
        QImage image;
        if (emoticonImage(glyph, image)) {
            button->setIcon(QIcon(QPixmap::fromImage(image)));
            button->setIconSize(QSize(24, 24));
        }
        button->setProperty("emoji", glyph);
        mpUi->gridLayout->addWidget(button, i / 8, i % 8);
        connect(button, &QPushButton::clicked, this, &EmoticonChooserDialog::insertEmoji);
    }
}

EmoticonChooserDialog::~EmoticonChooserDialog() = default;

void EmoticonChooserDialog::insertEmoji()
{
    QObject* button = sender();
    if (!button)
        return;
    QString glyph = button->property("emoji").toString();
    Q_EMIT selectedEmoji(glyph);
}
