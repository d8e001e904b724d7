#pragma once

#include <QPoint>
#include <QStringList>

#include <vector>

class QAction;
class QMenu;

// The sidebar's context and invitation menus run through here, so that tests
// can choose an entry without a user (as the window's dialogs do).
namespace PopupMenu {

// Runs the menu modally at the global position; the chosen action or null.
QAction* exec(QMenu& menu, const QPoint& globalPos);

// Test hooks. In test mode no menu waits: the next queued answer is the index
// of the entry to choose (-1 or none queued: dismissed). Every menu shown is
// recorded with its entries' texts and position.
struct Shown {
    QStringList entries;
    QPoint pos;
};
void setTestMode(bool on);
void pushAnswer(int index);
const std::vector<Shown>& shown();
void clear();

} // namespace PopupMenu
