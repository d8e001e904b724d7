#pragma once

#include <QWidget>

class MainWindow;
class PageMain;

// The Stream tab of the main page: the conversation view over the composer.
class StreamTab : public QWidget {
    Q_OBJECT
public:
    explicit StreamTab(QWidget* parent = nullptr);
    void setContext(MainWindow* pWindow, PageMain* pPage);

private:
    MainWindow* mpWindow = nullptr;
    PageMain* mpPage = nullptr;
};
