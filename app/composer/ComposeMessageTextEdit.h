#pragma once

#include <QTextEdit>

class MainWindow;
class QMimeData;

// The composer's text field. Grows with its text; pasted and dropped data is
// read as data: files are attached, pictures stored and attached, everything
// else goes in as plain text.
class ComposeMessageTextEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kLineHeight = 17;
    static constexpr int kExtraHeight = 14;
    static constexpr int kMaxLines = 20;
    // Smaller pictures (icons, drag cursors) are not worth a message.
    static constexpr int kMinPictureSide = 16;

    explicit ComposeMessageTextEdit(QWidget* parent = nullptr);

    void setMainWindow(MainWindow* pWindow) { mpWindow = pWindow; }

    // Public so that a paste can be handed in without a clipboard.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

    // The lines the text is laid out in at the editor's width (wrapped lines
    // count), at least one a paragraph.
    int laidOutLineCount() const;

public Q_SLOTS:
    void onTextChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void keepStylePlaceholderColour();
    void fitHeight();

    MainWindow* mpWindow = nullptr;
    int mBaseHeight = -1;
};
