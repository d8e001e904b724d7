#pragma once

#include <QString>

class OrvApp;

// The group name behind an invitation id, as the application looks it up
// (empty when the lookup failed). Runs a nested event loop.
QString lookupInvitationGroup(OrvApp* pApp, const QString& invitationId);
