#include "window/AboutDialog.h"

#include "window/MainWindow.h"

#include "ui_AboutDialog.h"

#include <QPushButton>

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent), mpUi(new Ui::AboutDialog)
{
    mpUi->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The number is the program's, never one a form or a translation carries.
    mpUi->labelVersion->setText(tr("Version") + " " + QLatin1String(kVersion));
    const QString address = QStringLiteral("https://") + MainWindow::webHost() + QStringLiteral("/");
    mpUi->moreInfo->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(address.toHtmlEscaped(), tr("More Info")));
    connect(mpUi->okButton, &QPushButton::clicked, this, &AboutDialog::onOk);
}

AboutDialog::~AboutDialog() = default;

void AboutDialog::onOk()
{
    accept();
}
