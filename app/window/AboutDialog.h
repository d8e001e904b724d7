#pragma once

#include <QDialog>

#include <memory>

namespace Ui {
class AboutDialog;
}

// The program's version, its claim and a link to the product's web pages.
class AboutDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr const char kVersion[] = "0.9.1";

    explicit AboutDialog(QWidget* parent);
    ~AboutDialog() override;

public Q_SLOTS:
    void onOk();

private:
    std::unique_ptr<Ui::AboutDialog> mpUi;
};
