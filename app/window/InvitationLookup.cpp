#include "window/InvitationLookup.h"

#include "app/OrvApp.h"
#include "log/LogPrint.h"

namespace {
std::function<QString(const QString&)>& testLookup()
{
    static std::function<QString(const QString&)> lookup;
    return lookup;
}
} // namespace

void setInvitationLookupForTest(std::function<QString(const QString&)> lookup)
{
    testLookup() = std::move(lookup);
}

QString lookupInvitationGroup(OrvApp* pApp, const QString& invitationId)
{
    if (testLookup())
        return testLookup()(invitationId);
    if (!pApp)
        return QString();
    return pApp->resolveInvitation(invitationId);
}
