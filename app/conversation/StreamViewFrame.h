#pragma once

#include <QScrollArea>

class Contact;
class Device;
class Group;
class Message;
class MessageStore;
class TransferItem;

// The scrolling conversation view of the Stream tab. This holds the interface
// the main page uses; the items come later.
class StreamViewFrame : public QScrollArea {
    Q_OBJECT
public:
    explicit StreamViewFrame(QWidget* parent = nullptr);

    void openConversation(MessageStore* pStore, Group* pGroup, Contact* pContact, Device* pDevice, bool reload);
    void addMessage(Message* pMessage);
    void updateItem(Message* pMessage);
    void removeMessage(Message* pMessage);
    void updateProgress(TransferItem* pItem, float fraction, int bytesPerSecond);

    Group* shownGroup() const { return mpGroup; }
    Contact* shownContact() const { return mpContact; }
    Device* shownDevice() const { return mpDevice; }

Q_SIGNALS:
    void itemClicked(TransferItem* pItem);
    void itemDoubleClicked(TransferItem* pItem);
    void itemShow(TransferItem* pItem);
    void itemStartDownload(TransferItem* pItem);
    void itemPauseDownload(TransferItem* pItem);
    void messageDelete(Message* pMessage);
    void messageEdit(Message* pMessage);
    void messageForward(Message* pMessage);
    void messageAction(Message* pMessage);

private:
    Group* mpGroup = nullptr;
    Contact* mpContact = nullptr;
    Device* mpDevice = nullptr;
};
