#include "shell/PopupMenu.h"

#include <QAction>
#include <QMenu>

#include <deque>

namespace {
bool gTestMode = false;
std::deque<int> gAnswers;
std::vector<PopupMenu::Shown> gShown;
} // namespace

QAction* PopupMenu::exec(QMenu& menu, const QPoint& globalPos)
{
    if (!gTestMode)
        return menu.exec(globalPos);
    Shown s;
    const QList<QAction*> actions = menu.actions();
    for (QAction* a : actions)
        s.entries << a->text();
    s.pos = globalPos;
    gShown.push_back(s);
    int answer = -1;
    if (!gAnswers.empty()) {
        answer = gAnswers.front();
        gAnswers.pop_front();
    }
    return answer >= 0 && answer < actions.size() ? actions[answer] : nullptr;
}

void PopupMenu::setTestMode(bool on)
{
    gTestMode = on;
}

void PopupMenu::pushAnswer(int index)
{
    gAnswers.push_back(index);
}

const std::vector<PopupMenu::Shown>& PopupMenu::shown()
{
    return gShown;
}

void PopupMenu::clear()
{
    gAnswers.clear();
    gShown.clear();
}
