#include "window/InvitationLookup.h"

#include "app/OrvApp.h"
#include "log/LogPrint.h"

QString lookupInvitationGroup(OrvApp* pApp, const QString& invitationId)
{
    // Until the application's web lookup is in place the group stays unnamed.
    (void)pApp;
    (void)invitationId;
    LogPrint::log("lookupInvitationGroup: no invitation lookup yet");
    return QString();
}
