#pragma once

#include <QString>

#include <functional>

class OrvApp;

// The group name behind an invitation id, as the application looks it up
// (empty when the lookup failed). May run a nested event loop, during which
// the caller's page can be rebuilt or deleted.
QString lookupInvitationGroup(OrvApp* pApp, const QString& invitationId);

// Tests put their own lookup in place; an empty function restores the real one.
void setInvitationLookupForTest(std::function<QString(const QString&)> lookup);
