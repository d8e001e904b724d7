#pragma once

#include "WindowTestSupport.h"
#include "sidebar/Sidebar.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

class Contact;
class Device;
class Group;
class Message;

// Records in the client's real stores, on the database file the test binary
// opened at start. reset() empties the stores and the messages table.
namespace SidebarFixture {

void openDatabase(WindowTestApp& app);
void reset(WindowTestApp& app);

Contact* contact(const std::string& address, int trust, int64_t updateTime, const std::string& name = std::string(),
                 const std::vector<uint8_t>& picture = std::vector<uint8_t>());
Group* group(uint64_t id, const std::string& name, int role);
Device* device(uint64_t clientId, const std::string& name, int type, int os);
// A conversation message, stored; peer is the user, group or client id by range.
Message* message(WindowTestApp& app, uint32_t range, uint64_t peer, uint32_t state, uint64_t createTime,
                 const std::string& text, uint64_t sender = 0);

// Every log line written since the last call.
QStringList takeLog();
void installLogCapture();

} // namespace SidebarFixture

// Hears what the sidebar tells its listener, as "contact <address>",
// "group <name>", "device <name>" or "... null".
class RecordingListener : public Sidebar::Listener {
public:
    void onContactSelected(Contact* pContact) override;
    void onGroupSelected(Group* pGroup) override;
    void onDeviceSelected(Device* pDevice) override;
    QStringList take();

    QStringList calls;
};
