#pragma once

#include <QTabBar>
#include <QTabWidget>

// A tab bar whose tabs show only their icon, with the tab's text drawn as a
// small badge beside it (the sidebar keeps the texts at the unread counts).
class SidebarTab : public QTabBar {
    Q_OBJECT
public:
    static constexpr int kBadgeSide = 20;
    static constexpr int kBadgePadding = 3;

    explicit SidebarTab(QWidget* parent = nullptr);

    // The count as the tab's text; 0 leaves the tab without a badge.
    void setTabCount(int index, int count);
    // Where the badge of a tab is painted (whether or not it has text): at
    // least a square, wide enough for every digit of the count.
    QRect badgeRect(int index) const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class SidebarTabWidget : public QTabWidget {
    Q_OBJECT
public:
    explicit SidebarTabWidget(QWidget* parent = nullptr);

    SidebarTab* sidebarTab() const { return mpTabBar; }

private:
    SidebarTab* mpTabBar;
};
