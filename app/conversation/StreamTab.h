#pragma once

#include <QWidget>

class MainWindow;
class PageMain;
class QMimeData;

// The Stream tab of the main page: the conversation view over the composer.
// Files dropped on it are attached to the message being written.
class StreamTab : public QWidget {
    Q_OBJECT
public:
    explicit StreamTab(QWidget* parent = nullptr);
    void setContext(MainWindow* pWindow, PageMain* pPage);

    // Whether the sidebar has a conversation selected on its current tab.
    bool hasConversation() const;
    // Attaches the first ten local files of a drop; true when one was attached.
    bool attachDropped(const QMimeData* pData);

protected:
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;

private:
    MainWindow* mpWindow = nullptr;
    PageMain* mpPage = nullptr;
};
