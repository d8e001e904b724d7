#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class EmoticonChooserDialog;
}

// The popup grid of emoticons above the composer; a click inserts one.
class EmoticonChooserDialog : public QDialog {
    Q_OBJECT
public:
    explicit EmoticonChooserDialog(QWidget* parent = nullptr);
    ~EmoticonChooserDialog() override;

Q_SIGNALS:
    void selectedEmoji(QString& glyph);

public Q_SLOTS:
    void insertEmoji();

private:
    std::unique_ptr<Ui::EmoticonChooserDialog> mpUi;
};
