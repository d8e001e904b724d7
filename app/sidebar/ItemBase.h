#pragma once

#include <QWidget>

#include <cstdint>

class Contact;
class Device;
class Group;
class Message;
class MessageStoreDB;
class OrvApp;

// Base of the sidebar's row widgets: the models reach a row's record, kind
// and sort key through it without knowing its class.
class ItemBase : public QWidget {
    Q_OBJECT
public:
    explicit ItemBase(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    virtual Device* getDevice() const { return nullptr; }
    virtual Group* getGroup() const { return nullptr; }
    virtual Contact* getContact() const { return nullptr; }
    virtual int getItemType() const = 0;
    virtual uint64_t getSortKey() const = 0;

    // The unread count for the next fill, when the caller counted it already
    // (a list rebuild counts all conversations in one query). Used once.
    void setKnownUnread(int count) { mKnownUnread = count; }

    // The text a latest message shows in a status line.
    static QString messageLine(Message* pMessage);

protected:
    // The known count when one was handed in, else the store's answer.
    template <typename Count>
    int takeUnread(Count count)
    {
        int known = mKnownUnread;
        mKnownUnread = -1;
        return known >= 0 ? known : count();
    }
    static MessageStoreDB* messageStore(OrvApp* app);
    static QString fromUtf8(const std::string& text);

private:
    int mKnownUnread = -1;
};
