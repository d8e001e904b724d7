#pragma once

#include <QString>
#include <QWidget>

#include <memory>

namespace Ui {
class AttachItemFile;
}

// The composer's row for one attached file: its preview or type icon, its
// name and a remove button. The composer removes it when asked.
class AttachItemFile : public QWidget {
    Q_OBJECT
public:
    explicit AttachItemFile(const QString& path, QWidget* parent = nullptr);
    ~AttachItemFile() override;

    QString getFilePath() const { return mPath; }
    Ui::AttachItemFile* form() const { return mpUi.get(); }

Q_SIGNALS:
    void signalRemoveFile(AttachItemFile* pItem);

public Q_SLOTS:
    void removeFile();

private:
    std::unique_ptr<Ui::AttachItemFile> mpUi;
    QString mPath;
};
