// A headless client for end-to-end tests: one real TivenClientX with its own
// database file in this process, steered through standard input, one command a
// line ("<id> <command> <arguments>"), answered on standard output with
// "OK <id> ..." or "ERR <id> ...". Every callback of the client is reported as a
// line "EV <name> key=value ...". Texts travel as hexadecimal.
#include "client/ClientTimings.h"
#include "client/TivenClientX.h"
#include "db/SQLiteDBException.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageFactory.h"
#include "messages/MessageStore.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "service/ServiceSettings.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "transfer/TransferFileName.h"
#include "transfer/TransferTimings.h"
#include "util/StringUtils.h"

#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Set by "watchdog_op stall": the next reported cycle keeps the watchdog's
// thread this long, as a thread that stopped turning its cycles would.
std::atomic<int> gStallMs{0};

std::mutex gOut;

void emit(const std::string& line)
{
    std::lock_guard<std::mutex> lock(gOut);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string hex(const std::string& s)
{
    return bytesToHex(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::string unhex(const std::string& s)
{
    std::vector<uint8_t> b = hexToBytes(s);
    return std::string(b.begin(), b.end());
}

std::string u64(uint64_t v)
{
    return std::to_string(v);
}

// Rows with that item id in the database file as another process sees it (as
// a crash would leave it): only what is committed counts. -1 when it cannot be read.
int rowsOnDisk(const std::string& dbPath, uint64_t itemId)
{
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 20000);
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM messages WHERE item_id = ?;", -1, &q, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(q, 1, sqlite3_int64(itemId));
            if (sqlite3_step(q) == SQLITE_ROW)
                value = sqlite3_column_int(q, 0);
        }
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return value;
}

std::string describe(Message* m)
{
    std::ostringstream o;
    o << "item=" << m->getItemId() << " state=" << m->getState() << " type=" << m->getType()
      << " range=" << m->getRange() << " user=" << m->getUserId() << " client=" << m->getClientId()
      << " group=" << m->getGroupId() << " text=" << hex(m->getText());
    return o.str();
}

class Driver : public TivenClient::Callback {
public:
    TivenClientX client;
    std::string transfersDir;
    std::string dbPath;
    std::atomic<bool> quiet{false};
    std::atomic<int> received{0};
    std::atomic<int> statusChanges{0};
    std::mutex invitationsMutex;
    std::map<uint64_t, std::pair<std::string, std::string>> invitations; // group id -> (name, anchor)

    void onRegisterSuccess(bool success) override
    {
        emit(std::string("EV register_success ok=") + (success ? "1" : "0"));
    }
    void onConnectionStateChanged() override
    {
        emit(std::string("EV connection_state connected=") + (client.isConnected() ? "1" : "0"));
    }
    void onConnectionError(int32_t code) override { emit("EV connection_error code=" + std::to_string(code)); }
    void onConnectionIdle() override { emit("EV connection_idle"); }
    void onNewClientVersionAvailable(int32_t v) override { emit("EV new_version version=" + std::to_string(v)); }
    void onClientInfoRequest() override
    {
        emit("EV client_info_request");
        client.sendRegistrationUpdate(client.profile().getClientName(), 3, 2, nullptr, true);
    }
    void onDeviceJoinRequest(Device* d) override
    {
        emit("EV device_join_request client=" + u64(d->getClientId()) + " name=" + hex(d->getName()));
    }
    void onDeviceJoinSuccess(bool) override
    {
        emit("EV device_join_success user=" + u64(client.profile().getUserId()));
    }
    void onDeviceUpdate(Device* d) override
    {
        emit("EV device_update client=" + u64(d->getClientId()) + " trust=" + std::to_string(d->getTrustLevel()) +
             " name=" + hex(d->getName()));
    }
    void onDeviceDetach(bool flag) override { emit(std::string("EV device_detach flag=") + (flag ? "1" : "0")); }
    void onProfileUpdate() override { emit("EV profile_update"); }
    void onContactRequest(Contact* c) override
    {
        emit("EV contact_request address=" + c->getAddress() + " user=" + u64(c->getUserId()) +
             " trust=" + std::to_string(c->getTrustLevel()));
    }
    void onContactRequestAck(Contact* c) override
    {
        emit("EV contact_request_ack address=" + c->getAddress() + " trust=" + std::to_string(c->getTrustLevel()));
    }
    void onContactUpdate(Contact* c) override
    {
        emit("EV contact_update address=" + c->getAddress() + " trust=" + std::to_string(c->getTrustLevel()) +
             " user=" + u64(c->getUserId()) + " name=" + hex(c->getContactData().getName().getText()));
    }
    void onGroupCreated(Group* g) override { emit("EV group_created group=" + u64(g->getGroupId())); }
    void onGroupInvitationCreated(Group* g, const GroupInvitationToken& t) override
    {
        emit("EV group_invitation_created group=" + u64(g ? g->getGroupId() : 0) + " token=" + t.token +
             " role=" + std::to_string(t.role));
    }
    void onGroupInvitation(const std::string& name, const std::string& anchor, uint64_t groupId,
                           const std::string& invitationId) override
    {
        {
            std::lock_guard<std::mutex> lock(invitationsMutex);
            invitations[groupId] = std::make_pair(name, anchor);
        }
        emit("EV group_invitation group=" + u64(groupId) + " name=" + hex(name) + " anchor=" + anchor +
             " invitation=" + (invitationId.empty() ? "-" : invitationId));
    }
    void onGroupInvitationInvalid(const std::string& invitationId, int32_t reason) override
    {
        emit("EV group_invitation_invalid invitation=" + (invitationId.empty() ? std::string("-") : invitationId) +
             " reason=" + std::to_string(reason));
    }
    void onGroupUpdate(Group* g) override
    {
        emit("EV group_update group=" + u64(g->getGroupId()) + " role=" + std::to_string(g->getRole()) +
             " members=" + std::to_string(g->getMembers().size()) + " name=" + hex(g->getName()));
    }
    void onReceivedMessage(Message* m) override
    {
        received++;
        // stored: whether the message's row is in the table when the client tells of it.
        if (!quiet)
            emit("EV received " + describe(m) + " stored=" +
                 std::to_string(client.database().connection().queryInt(
                     "SELECT COUNT(*) FROM messages WHERE item_id = " + std::to_string(int64_t(m->getItemId())), -1)));
    }
    void onSentMessage(Message* m) override
    {
        // ondisk: whether the message's row is committed when the client tells of it.
        if (!quiet)
            emit("EV sent " + describe(m) + " ondisk=" + std::to_string(rowsOnDisk(dbPath, m->getItemId())));
    }
    void onMessageStatusChange(Message* m) override
    {
        statusChanges++;
        if (!quiet)
            emit("EV status item=" + u64(m->getItemId()) + " state=" + std::to_string(m->getState()));
    }
    void onTransferItemChange(TransferItem* item) override
    {
        emit("EV transfer_change item=" + u64(item->getItemId()) + " state=" + std::to_string(item->getState()));
    }
    void onTransferItemFinished(TransferItem* item) override
    {
        emit("EV transfer_finished item=" + u64(item->getItemId()) + " state=" + std::to_string(item->getState()) +
             " path=" + hex(item->getFileLocation(true)));
    }
    void onTransferItemProgress(TransferItem*, float, int32_t) override {}
    bool getTransferFilePath(TransferItem* item, std::string& path) override
    {
        // As the program does: the folder's own path and the base name of the
        // sender's name; the transfer queue's rule makes it safe and unique.
        path = transfersDir + "/" + TransferFileName::safeBaseName(item->getFileName());
        return true;
    }
    void onStorageFull(bool full) override { emit(std::string("EV storage_full full=") + (full ? "1" : "0")); }
};

std::vector<std::string> split(const std::string& line, size_t maxParts)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < line.size() && parts.size() + 1 < maxParts) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            break;
        parts.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    if (pos <= line.size())
        parts.push_back(line.substr(pos));
    return parts;
}

uint64_t num(const std::string& s)
{
    return std::strtoull(s.c_str(), nullptr, 10);
}

void applyTiming(const std::string& key, int64_t value)
{
    ClientTimings t = ClientTimings::get();
    TransferTimings tt = TransferTimings::get();
    if (key == "watchdog.secondMs")
        t.watchdog.secondMs = int(value);
    else if (key == "events.resendMs")
        t.events.resendMs = int(value);
    else if (key == "events.pendingWaitMs")
        t.events.pendingWaitMs = int(value);
    else if (key == "events.idleWaitMs")
        t.events.idleWaitMs = int(value);
    else if (key == "events.offlineWaitMs")
        t.events.offlineWaitMs = int(value);
    else if (key == "events.pauseMs")
        t.events.pauseMs = int(value);
    else if (key == "events.ringFullRetryMs")
        t.events.ringFullRetryMs = int(value);
    else if (key == "messages.laterWriteDelayMs")
        t.messages.laterWriteDelayMs = int(value);
    else if (key == "services.uploadStaggerMs")
        t.services.uploadStaggerMs = int(value);
    else if (key == "services.localUploadDelayMs")
        t.services.localUploadDelayMs = int(value);
    else if (key == "transport.heartbeatGraceMs")
        t.transport.heartbeatGraceMs = value;
    else if (key == "transport.heartbeatUnitMs")
        t.transport.heartbeatUnitMs = value;
    else if (key == "transport.idleMs")
        t.transport.idleMs = value;
    else if (key == "transfer.queue.firstPassMs")
        tt.queue.firstPassMs = int(value);
    else if (key == "transfer.queue.minWaitMs")
        tt.queue.minWaitMs = int(value);
    else if (key == "transfer.queue.retryBaseMs")
        tt.queue.retryBaseMs = int(value);
    else if (key == "transfer.queue.retryLongMs")
        tt.queue.retryLongMs = int(value);
    else if (key == "transfer.sessions.tickMs")
        tt.sessions.tickMs = int(value);
    else if (key == "transfer.sessions.shortTickMs")
        tt.sessions.shortTickMs = int(value);
    else if (key == "transfer.sessions.sendTickMs")
        tt.sessions.sendTickMs = int(value);
    ClientTimings::set(t);
    TransferTimings::set(tt);
}

Contact* contactOf(const std::string& address)
{
    return findContactByAddress(address);
}

} // namespace

int main()
{
    Driver driver;
    emit("READY");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::vector<std::string> head = split(line, 3);
        if (head.size() < 2)
            continue;
        const std::string& id = head[0];
        const std::string& cmd = head[1];
        std::string rest = head.size() > 2 ? head[2] : std::string();
        std::vector<std::string> a = split(rest, 64);
        auto ok = [&](const std::string& text) { emit("OK " + id + (text.empty() ? "" : " " + text)); };
        auto err = [&](const std::string& text) { emit("ERR " + id + " " + text); };
        TivenClientX& c = driver.client;
        try {
            if (cmd == "timing") {
                for (const std::string& kv : a) {
                    size_t eq = kv.find('=');
                    if (eq != std::string::npos)
                        applyTiming(kv.substr(0, eq), std::strtoll(kv.c_str() + eq + 1, nullptr, 10));
                }
                ok("");
            } else if (cmd == "log") {
                LogPrint::openLogFile(rest);
                ok("");
            } else if (cmd == "init") {
                driver.transfersDir = a.size() > 1 ? a[1] : std::string(".");
                driver.dbPath = a[0];
                setTransferDocumentRoot(driver.transfersDir);
                if (c.init(ServiceSettings::serviceId(0), &driver, a[0], driver.transfersDir))
                    ok("user=" + u64(c.profile().getUserId()));
                else
                    err("init failed");
            } else if (cmd == "quiet") {
                driver.quiet = rest == "1";
                ok("");
            } else if (cmd == "register") {
                // register <user name> <device name>
                if (c.registerUser(a.size() > 1 ? a[1] : "device", 3, 2, nullptr, true, a[0], nullptr))
                    ok("");
                else
                    err("register failed");
            } else if (cmd == "register_device") {
                if (c.registerDevice(a.size() > 1 ? a[1] : "device", 3, 2, nullptr, true, a[0], nullptr))
                    ok("");
                else
                    err("register failed");
            } else if (cmd == "start") {
                int kind = a.size() > 0 && !a[0].empty() ? int(num(a[0])) : 1;
                bool local = a.size() > 1 && a[1] == "1";
                c.startServices(kind, local, nullptr);
                ok("");
            } else if (cmd == "local_server") {
                ok("running=" + std::to_string(c.localServer().isRunning() ? 1 : 0) +
                   " port=" + std::to_string(c.localServer().localPort()));
            } else if (cmd == "stop_services") {
                c.stopServices();
                ok("");
            } else if (cmd == "force_disconnect") {
                c.forceDisconnect();
                ok("");
            } else if (cmd == "restart_connection") {
                c.restartConnection();
                ok("");
            } else if (cmd == "watch_cycles") {
                c.watchdog().setCycleObserver([](const ConnectionWatchDog::Cycle& cy) {
                    emit("EV cycle kind=" + std::to_string(cy.networkKind) + " state=" + std::to_string(cy.state) +
                         " backoff=" + std::to_string(cy.backoff) + " wait=" + std::to_string(cy.waitSeconds));
                    if (int ms = gStallMs.exchange(0)) {
                        emit("EV stalling ms=" + std::to_string(ms));
                        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    }
                });
                ok("");
            } else if (cmd == "watchdog_op") {
                // watchdog_op force_reconnect | force_reconnect_twice | kick | start | stall <ms>
                ConnectionWatchDog& w = c.watchdog();
                const std::string op = a.empty() ? std::string() : a[0];
                if (op == "force_reconnect") {
                    ok(std::string("result=") + (w.forceReconnect() ? "1" : "0"));
                } else if (op == "force_reconnect_twice") {
                    bool first = w.forceReconnect();
                    bool second = w.forceReconnect();
                    ok(std::string("first=") + (first ? "1" : "0") + " second=" + (second ? "1" : "0"));
                } else if (op == "kick") {
                    w.kick();
                    ok("");
                } else if (op == "start") {
                    ok(std::string("result=") + (w.start(&c, 1, false, nullptr) ? "1" : "0"));
                } else if (op == "stall" && a.size() > 1) {
                    gStallMs = int(num(a[1]));
                    ok("");
                } else {
                    err("unknown watchdog_op");
                }
            } else if (cmd == "watchdog") {
                ok("state=" + std::to_string(c.watchdog().getState()) + " backoff=" +
                   std::to_string(c.watchdog().getBackoff()) + " wait=" + std::to_string(c.watchdog().getWait()));
            } else if (cmd == "connected") {
                ok(std::string("connected=") + (c.isConnected() ? "1" : "0"));
            } else if (cmd == "profile") {
                Profile& p = c.profile();
                ok("user=" + u64(p.getUserId()) + " client=" + u64(p.getClientId()) +
                   " address=" + (p.getAddress().empty() ? "-" : p.getAddress()) +
                   " name=" + hex(p.getContactData().getName().getText()));
            } else if (cmd == "add_contact") {
                ok(c.addContact(a[0]) ? "added=1" : "added=0");
            } else if (cmd == "accept_contact") {
                Contact* contact = contactOf(a[0]);
                if (!contact)
                    err("no contact");
                else
                    ok(c.acceptContactRequest(contact) ? "" : "refused");
            } else if (cmd == "remove_contact") {
                Contact* contact = contactOf(a[0]);
                if (!contact)
                    err("no contact");
                else {
                    c.removeContact(contact);
                    ok("");
                }
            } else if (cmd == "contact") {
                Contact* contact = contactOf(a[0]);
                if (!contact)
                    err("no contact");
                else
                    ok("user=" + u64(contact->getUserId()) + " trust=" + std::to_string(contact->getTrustLevel()) +
                       " name=" + hex(contact->getContactData().getName().getText()) +
                       " key=" + bytesToHex(contact->getRemotePublicKey()));
            } else if (cmd == "fingerprint") {
                Contact* contact = contactOf(a[0]);
                if (!contact)
                    err("no contact");
                else
                    ok("fingerprint=" + contact->getKeyFingerprint());
            } else if (cmd == "send_text") {
                // send_text <address> <hex text>
                Contact* contact = contactOf(a[0]);
                Message* m = contact ? c.sendText(contact, unhex(a.size() > 1 ? a[1] : "")) : nullptr;
                if (m)
                    ok("item=" + u64(m->getItemId()) + " state=" + std::to_string(m->getState()));
                else
                    err("not sent");
            } else if (cmd == "send_text_dated") {
                // send_text_dated <address> <create time> <hex text>: a text that says it was
                // written at that time.
                Contact* contact = contactOf(a[0]);
                Message* m = contact ? createNewTextMessage(MessageRange::CONTACT, MessageEntity(contact),
                                                            unhex(a.size() > 2 ? a[2] : ""))
                                     : nullptr;
                if (m) {
                    m->setCreateTime(num(a[1]));
                    c.queueMessage(m);
                    ok("item=" + u64(m->getItemId()));
                } else {
                    err("not sent");
                }
            } else if (cmd == "send_burst") {
                // send_burst <address> <count>: count texts "n" without reports.
                Contact* contact = contactOf(a[0]);
                int count = int(num(a[1]));
                int made = 0;
                for (int i = 0; contact && i < count; i++)
                    if (c.sendText(contact, "burst " + std::to_string(i)))
                        made++;
                ok("made=" + std::to_string(made));
            } else if (cmd == "send_text_device") {
                Device* d = findDevice(num(a[0]));
                Message* m = d ? c.sendText(d, unhex(a.size() > 1 ? a[1] : "")) : nullptr;
                if (m)
                    ok("item=" + u64(m->getItemId()) + " state=" + std::to_string(m->getState()));
                else
                    err("not sent");
            } else if (cmd == "send_text_group") {
                Group* g = findGroup(num(a[0]));
                Message* m = g ? c.sendText(g, unhex(a.size() > 1 ? a[1] : "")) : nullptr;
                if (m)
                    ok("item=" + u64(m->getItemId()) + " state=" + std::to_string(m->getState()));
                else
                    err("not sent");
            } else if (cmd == "send_file") {
                Contact* contact = contactOf(a[0]);
                Message* m = contact ? c.sendFile(contact, std::string(), unhex(a[1])) : nullptr;
                if (m)
                    ok("item=" + u64(m->getItemId()) + " state=" + std::to_string(m->getState()));
                else
                    err("not sent");
            } else if (cmd == "send_image") {
                // send_image <address> <hex path> <hex text> <hex preview file>: a picture
                // message whose preview is the bytes of the preview file.
                Contact* contact = contactOf(a[0]);
                std::vector<uint8_t> preview;
                if (a.size() > 3) {
                    std::ifstream in(unhex(a[3]), std::ios::binary);
                    preview.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
                Message* m = contact ? c.sendImage(contact, a.size() > 2 ? unhex(a[2]) : std::string(), unhex(a[1]),
                                                   std::string(), preview)
                                     : nullptr;
                if (m)
                    ok("item=" + u64(m->getItemId()) + " state=" + std::to_string(m->getState()));
                else
                    err("not sent");
            } else if (cmd == "send_system") {
                // send_system <address> <type>: a system message of that type in the contact range.
                Contact* contact = contactOf(a[0]);
                int type = int(num(a[1]));
                Message* m = nullptr;
                Contact fake;
                fake.setAddress(c.profile().getAddress());
                fake.setTrustLevel(-100);
                Group group;
                group.setGroupId(12345);
                group.setName("forged");
                if (contact && type == 32)
                    m = createNewUserUpdateContactMessage(MessageRange::CONTACT, contact, &fake);
                else if (contact && type == 33)
                    m = createNewUserUpdateProfileMessage(MessageRange::CONTACT, contact, c.profile());
                else if (contact && type == 34)
                    m = createNewUserUpdateGroupMessage(MessageRange::CONTACT, contact, &group);
                else if (contact && type == 64)
                    m = createNewGroupDescriptionMessage(MessageRange::CONTACT, contact, &group);
                if (m) {
                    c.queueMessage(m);
                    ok("item=" + u64(m->getItemId()));
                } else {
                    err("not made");
                }
            } else if (cmd == "message") {
                Message* m = findMessage(num(a[0]));
                if (m)
                    ok(describe(m));
                else
                    err("no message");
            } else if (cmd == "transfer") {
                TransferItem* item = findTransferItem(num(a[0]));
                if (item)
                    ok("state=" + std::to_string(item->getState()) + " path=" + hex(item->getFileLocation(true)));
                else
                    err("no item");
            } else if (cmd == "set_read") {
                Message* m = findMessage(num(a[0]));
                if (m) {
                    c.setMessageRead(m);
                    ok("state=" + std::to_string(m->getState()));
                } else {
                    err("no message");
                }
            } else if (cmd == "mark_read_contact") {
                // Answered once the marking and its receipts are done.
                c.markContactMessagesRead(contactOf(a[0]));
                c.waitForReadWork();
                ok("");
            } else if (cmd == "db_exec") {
                if (c.database().connection().exec(rest))
                    ok("");
                else
                    err("exec failed");
            } else if (cmd == "seed_unread") {
                // seed_unread <address> <count>: that many unread texts from the contact,
                // written straight into the table (item ids from 1,000,000,000 on).
                Contact* contact = contactOf(a[0]);
                int count = int(num(a[1]));
                if (!contact) {
                    err("no contact");
                } else {
                    c.database().connection().exec(
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                        std::to_string(count) +
                        ") INSERT INTO messages(range, client_id, user_id, group_id, item_id, message_state, "
                        "create_time, transfer_time, message_type, version, data) SELECT 3, 0, " +
                        std::to_string(int64_t(contact->getUserId())) +
                        ", 0, 1000000000 + i, 16, i, i, 1, 4, x'' FROM n;");
                    ok("unread=" + std::to_string(c.messageStore().countUnreadForUser(contact)));
                }
            } else if (cmd == "db_int") {
                ok("value=" + std::to_string(c.database().connection().queryInt(rest, -1)));
            } else if (cmd == "counters") {
                ok("received=" + std::to_string(driver.received.load()) + " status=" +
                   std::to_string(driver.statusChanges.load()) + " events=" + std::to_string(c.eventQueue().size()) +
                   " commits=" + std::to_string(c.database().connection().commitCount()));
            } else if (cmd == "devices") {
                std::vector<Device*> list;
                listDevices(list);
                std::string out = "count=" + std::to_string(list.size());
                for (Device* d : list)
                    out += " " + u64(d->getClientId()) + ":" + std::to_string(d->getTrustLevel()) + ":" +
                           hex(d->getName());
                ok(out);
            } else if (cmd == "approve_device") {
                Device* d = findDevice(num(a[0]));
                if (d && c.sendJoinUserResponse(d))
                    ok("");
                else
                    err("not approved");
            } else if (cmd == "detach_device") {
                Device* d = findDevice(num(a[0]));
                if (d && c.detachDevice(d, true))
                    ok("");
                else
                    err("no device");
            } else if (cmd == "create_group") {
                ok(c.createGroup(unhex(a[0]), 0, nullptr) ? "" : "refused");
            } else if (cmd == "group") {
                Group* g = findGroup(num(a[0]));
                if (!g) {
                    err("no group");
                } else {
                    std::string out = "role=" + std::to_string(g->getRole()) + " name=" + hex(g->getName()) +
                                      " key=" + bytesToHex(g->getGroupSecretKey()) + " members=";
                    for (const auto& m : g->getMembers())
                        out += m->getAddress() + ":" + std::to_string(m->getRole()) + ",";
                    ok(out);
                }
            } else if (cmd == "invite") {
                Group* g = findGroup(num(a[0]));
                std::vector<std::string> addresses(a.begin() + 1, a.end());
                if (g && c.inviteToGroup(g, addresses))
                    ok("");
                else
                    err("no group");
            } else if (cmd == "accept_group") {
                uint64_t groupId = num(a[0]);
                std::pair<std::string, std::string> inv;
                {
                    std::lock_guard<std::mutex> lock(driver.invitationsMutex);
                    inv = driver.invitations[groupId];
                }
                ok(c.storeAndAcceptGroupInvitation(groupId, inv.first, inv.second, a.size() > 1 ? a[1] : std::string())
                       ? "accepted=1"
                       : "accepted=0");
            } else if (cmd == "rename_group") {
                Group* g = findGroup(num(a[0]));
                if (!g) {
                    err("no group");
                } else {
                    g->setName(unhex(a[1]));
                    ok(c.updateGroup(g) ? "" : "not published");
                }
            } else if (cmd == "leave_group") {
                Group* g = findGroup(num(a[0]));
                if (g && c.sendGroupLeave(g))
                    ok("");
                else
                    err("no group");
            } else if (cmd == "invitation_token") {
                Group* g = findGroup(num(a[0]));
                if (g && c.createGroupInvitation(g, 0, std::string()))
                    ok("");
                else
                    err("no group");
            } else if (cmd == "join_by_invitation") {
                ok(c.joinGroupByInvitation(a[0]) ? "" : "refused");
            } else if (cmd == "rusage") {
                struct rusage ru;
                getrusage(RUSAGE_SELF, &ru);
                double user = double(ru.ru_utime.tv_sec) + double(ru.ru_utime.tv_usec) / 1e6;
                double sys = double(ru.ru_stime.tv_sec) + double(ru.ru_stime.tv_usec) / 1e6;
                ok("user=" + std::to_string(user) + " sys=" + std::to_string(sys) +
                   " maxrss_kb=" + std::to_string(ru.ru_maxrss));
            } else if (cmd == "shutdown") {
                c.shutdown();
                ok("");
            } else if (cmd == "quit") {
                ok("");
                break;
            } else {
                err("unknown command");
            }
        } catch (const SQLiteDBException& e) {
            err("database: " + e.errorMessage());
        } catch (const std::exception& e) {
            err(e.what());
        } catch (const char* e) {
            err(e);
        }
    }
    driver.client.shutdown();
    return 0;
}
