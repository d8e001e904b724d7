#include "shell/Resources.h"

#include <QtGlobal>

#include <mutex>

void initOrvResources()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Q_INIT_RESOURCE(orv);
        Q_INIT_RESOURCE(sidebar);
        Q_INIT_RESOURCE(dialogs);
    });
}
