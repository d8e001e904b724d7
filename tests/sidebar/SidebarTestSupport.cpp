#include "SidebarTestSupport.h"

#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"

#include <QDir>
#include <QMutex>
#include <QtGlobal>

#include <cstdlib>

namespace {
QStringList gLog;
QMutex gLogMutex;
QtMessageHandler gPrevious = nullptr;
uint64_t gNextItem = 1000;

void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    {
        QMutexLocker lock(&gLogMutex);
        gLog << text;
    }
    if (gPrevious)
        gPrevious(type, context, text);
}
} // namespace

void SidebarFixture::installLogCapture()
{
    gPrevious = qInstallMessageHandler(capture);
}

QStringList SidebarFixture::takeLog()
{
    QMutexLocker lock(&gLogMutex);
    QStringList out;
    out.swap(gLog);
    return out;
}

void SidebarFixture::openDatabase(WindowTestApp& app)
{
    std::string path = QDir::homePath().toStdString() + "/sidebar-test.db";
    if (!app.client().openDatabase(path))
        std::abort();
}

void SidebarFixture::reset(WindowTestApp& app)
{
    clearStores();
    app.client().messageStore().database()->exec("delete from messages;");
    takeLog();
}

Contact* SidebarFixture::contact(const std::string& address, int trust, int64_t updateTime, const std::string& name,
                                 const std::vector<uint8_t>& picture)
{
    Contact* c = getOrCreateContact(address);
    c->setTrustLevel(trust);
    ContactData card = c->getContactData();
    card.getName().setText(name);
    card.setPicture(picture);
    c->setContactData(card);
    c->store();
    c->setUpdateTime(updateTime);
    return c;
}

Group* SidebarFixture::group(uint64_t id, const std::string& name, int role)
{
    Group* g = getOrCreateGroup(id);
    g->setName(name);
    g->setRole(role);
    g->store();
    return g;
}

Device* SidebarFixture::device(uint64_t clientId, const std::string& name, int type, int os)
{
    Device* d = getOrCreateDevice(clientId);
    d->setName(name);
    d->setClientType(type);
    d->setClientOs(os);
    d->store();
    return d;
}

Message* SidebarFixture::message(WindowTestApp& app, uint32_t range, uint64_t peer, uint32_t state, uint64_t createTime,
                                 const std::string& text, uint64_t sender)
{
    auto* m = new Message();
    m->setItemId(++gNextItem);
    m->setRange(range);
    m->setType(MessageType::TEXT);
    if (range == MessageRange::CONTACT) {
        m->setUserId(peer);
    } else if (range == MessageRange::GROUP) {
        m->setGroupId(peer);
        m->setUserId(sender);
    } else {
        m->setClientId(peer);
    }
    m->setState(state, false, false);
    m->setCreateTime(createTime);
    m->writeFieldString(15, text);
    if (!app.client().messageStore().store(m, true))
        std::abort();
    return m;
}

void RecordingListener::onContactSelected(Contact* pContact)
{
    calls << (pContact ? "contact " + QString::fromStdString(pContact->getAddress()) : QStringLiteral("contact null"));
}

void RecordingListener::onGroupSelected(Group* pGroup)
{
    calls << (pGroup ? "group " + QString::fromStdString(pGroup->getName()) : QStringLiteral("group null"));
}

void RecordingListener::onDeviceSelected(Device* pDevice)
{
    calls << (pDevice ? "device " + QString::fromStdString(pDevice->getName()) : QStringLiteral("device null"));
}

QStringList RecordingListener::take()
{
    QStringList out;
    out.swap(calls);
    return out;
}
