#include "transfer/TransferLocalServer.h"

#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "log/LogPrint.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "stores/Profile.h"
#include "transfer/TransferChannelDetail.h"
#include "transfer/TransferFileName.h"
#include "transfer/TransferProtocol.h"
#include "util/Clock.h"
#include "util/StringUtils.h"

#include <exception>

TransferLocalServer::TransferLocalServer() = default;

TransferLocalServer::~TransferLocalServer()
{
    stop();
}

void TransferLocalServer::start(Callback* callback, const NetworkAddress& localAddress, Profile* profile)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpCallback = callback;
    mpProfile = profile;
    if (mRunning)
        return;
    mRunning = true;
    mPort = 0;
    // A stopped TCP server is never started again: every start makes a new one.
    mpServer.reset(new TransportServerTCP(this));
    try {
        mpServer->start(localAddress, 0);
        mPort = mpServer->getLocalPort();
    } catch (const std::exception& e) {
        LogPrint::log("TransferLocalServer: start() Exception: %s ", e.what());
    }
    LogPrint::log("TransferLocalServer: Start, running on %s:%hu", localAddress.toString(), mPort);
}

void TransferLocalServer::stop()
{
    std::unique_ptr<TransportServerTCP> server;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (!mRunning)
            return;
        mRunning = false;
        mPort = 0;
        LogPrint::log("TransferLocalServer: Stop.");
        server = std::move(mpServer);
    }
    if (server) {
        try {
            server->stop();
        } catch (const std::exception& e) {
            LogPrint::log("TransferLocalServer: stop() Exception: %s ", e.what());
        }
    }
}

bool TransferLocalServer::isRunning()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (!mRunning)
            return false;
        if (mpServer && mPort != 0 && mpServer->isRunning())
            return true;
        LogPrint::log("TransferLocalServer: server died, stopping service.");
    }
    stop();
    return false;
}

uint16_t TransferLocalServer::localPort()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mRunning ? mPort : 0;
}

TransportClientBase::Session*
TransferLocalServer::onNewConnection(const std::shared_ptr<boost::asio::ip::tcp::socket>& socket)
{
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint remote = socket->remote_endpoint(ec);
    if (ec) {
        // A connection gone before it was served is dropped; the server goes on.
        LogPrint::log("TransferLocalServer: remote_endpoint: %s", ec.message());
        return nullptr;
    }
    LogPrint::log("New Connection from %s:%hu", remote.address().to_string(), remote.port());
    return new Session(this);
}

TransferLocalServer::Session::Session(TransferLocalServer* server)
    : mFramer(this, &mChannel), mpServer(server), mTimings(TransferTimings::get().localServer)
{
    mChannel.setInPlace(true);
    Crypto::newKey(mPeerPublicKey);
    Crypto::newKey(mOwnPrivateKey);
    mPeerNonceHalf.assign(TransferProtocol::kNonceHalfSize, 0);
    mOwnNonceHalf.assign(TransferProtocol::kNonceHalfSize, 0);
}

TransferLocalServer::Session::~Session()
{
    mChannel.close();
    mReader.stop();
    mFile.close();
    Crypto::wipeKey(mOwnPrivateKey);
}

void TransferLocalServer::Session::onConnected(TransportClientBase* transport)
{
    LogPrint::log("TransferServer: onConnected.");
    mpTransport = transport;
    std::vector<uint8_t> nonce;
    StreamCipher::makeNonce(CipherXSalsa20, nonce, true);
    mOwnNonceHalf.assign(nonce.begin(), nonce.begin() + TransferProtocol::kNonceHalfSize);
    mChannel.attach(transport);
    mLastActivity = Clock::elapsedMillis();
    transport->startWatchdog(uint32_t(mTimings.watchdogMs));
}

void TransferLocalServer::Session::onConnectFailed()
{
    LogPrint::log("TransferServer: onConnectFailed.");
}

void TransferLocalServer::Session::onDisconnected()
{
    mFramer.close();
    mChannel.close();
    mClosing = true;
    if (mFileOpen) {
        mReader.stop();
        mFile.close();
        mFileOpen = false;
    }
    LogPrint::log("TransferServer: onDisconnected.");
}

void TransferLocalServer::Session::close()
{
    mClosing = true;
    if (mpTransport) {
        try {
            mpTransport->close();
        } catch (const std::exception& e) {
            LogPrint::log("TransferServer: close() Exception: %s ", e.what());
        }
    }
}

void TransferLocalServer::Session::onDataReceived(TransportClientBase*, const uint8_t* data, size_t count)
{
    if (mClosing)
        return;
    // What a peer sends can end its own connection, never the server thread.
    try {
        mFramer.onDataReceived(data, count);
    } catch (const char* e) {
        LogPrint::log("TransferServer: onDataReceived() Exception: %s ", e);
        close();
    } catch (const std::exception& e) {
        LogPrint::log("TransferServer: onDataReceived() Exception: %s ", e.what());
        close();
    }
}

void TransferLocalServer::Session::onDataSent(TransportClientBase*, size_t count)
{
    try {
        mFramer.onDataSent(count);
    } catch (const char* e) {
        LogPrint::log("TransferServer: onDataSent() Exception: %s ", e);
        close();
    } catch (const std::exception& e) {
        LogPrint::log("TransferServer: onDataSent() Exception: %s ", e.what());
        close();
    }
}

void TransferLocalServer::Session::onWatchdogTimer()
{
    if (mClosing)
        return;
    if (Clock::elapsedMillis() - mLastActivity > mTimings.idleMs) {
        LogPrint::log("TransferLocalServer: connection timed out -> disconnecting.");
        close();
    }
}

void TransferLocalServer::Session::sendNak()
{
    mAuthRange = AUTH_NONE;
    mFramer.beginCmd(TransferProtocol::CMD_AUTHENTICATE_NAK);
    mFramer.endCmd();
}

void TransferLocalServer::Session::onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* pStream)
{
    TypedBinaryStream& stream = *pStream;
    LogPrint::log("onCmdReceived %x length %u", cmd, unsigned(length));
    mLastActivity = Clock::elapsedMillis();
    if (mClosing)
        return;
    if (cmd != TransferProtocol::CMD_CONNECT && !mKeysExchanged) {
        LogPrint::log("TransferServer: command before the key exchange -> disconnect");
        close();
        return;
    }
    switch (cmd) {
    case TransferProtocol::CMD_CONNECT:
        LogPrint::log("TransferProtocol::CMD_CONNECT");
        onConnect(length, stream);
        break;
    case TransferProtocol::CMD_AUTHENTICATE:
        LogPrint::log("TransferProtocol::CMD_AUTHENTICATE");
        onAuthenticate(length, stream);
        break;
    case TransferProtocol::CMD_ITEM_RECV_REQUEST:
        LogPrint::log("TransferProtocol::CMD_ITEM_RECV_REQUEST");
        onRecvRequest(length, stream);
        break;
    case TransferProtocol::CMD_ITEM_RECV_SUCCESS:
        LogPrint::log("TransferProtocol::CMD_ITEM_RECV_SUCCESS");
        onRecvSuccess();
        break;
    default:
        LogPrint::log("TransferServer: CMD Recv Error: unknown Command!");
        break;
    }
}

void TransferLocalServer::Session::onConnect(uint16_t length, TypedBinaryStream& stream)
{
    if (mKeysExchanged || length < TransferProtocol::kKeyPacketSize) {
        LogPrint::log("TransferServer: malformed CMD_CONNECT -> disconnect");
        close();
        return;
    }
    stream.readBytes(mPeerPublicKey.data(), 32);
    stream.readBytes(mPeerNonceHalf.data(), int32_t(TransferProtocol::kNonceHalfSize));
    sendPleaseAuthenticate();
    std::vector<uint8_t> channelKey;
    if (!Crypto::deriveSharedKey(mOwnPrivateKey, mPeerPublicKey, channelKey)) {
        LogPrint::log("TransferServer: key exchange failed -> disconnect");
        close();
        return;
    }
    if (!TransferChannelDetail::encipherChannel(mChannel, channelKey, mOwnNonceHalf, mPeerNonceHalf)) {
        close();
        return;
    }
    mKeysExchanged = true;
}

void TransferLocalServer::Session::sendPleaseAuthenticate()
{
    TransferChannelDetail::sendKeyPacket(mFramer, TransferProtocol::CMD_PLEASE_AUTHENTICATE, mOwnPrivateKey,
                                         mOwnNonceHalf);
}

bool TransferLocalServer::Session::peerAuthorized(int range, uint64_t id1, uint64_t id2, uint64_t id3) const
{
    // A key alone proves who the peer is, not that it may still fetch files:
    // it must be trusted now, as the relay request would have required.
    switch (range) {
    case AUTH_OWN_DEVICE: {
        Device* device = findDevice(id1);
        return device && device->getTrustLevel() > 49;
    }
    case AUTH_CONTACT: {
        Contact* contact = findContactByUserId(id2);
        return contact && contact->getTrustLevel() > 49;
    }
    case AUTH_GROUP: {
        Group* group = findGroup(id3);
        return group && id2 != 0 && group->isTrustedMember(id2) && group->isTrustedMember(0);
    }
    default:
        return false;
    }
}

bool TransferLocalServer::Session::itemInScope(TransferItem* item) const
{
    switch (mAuthRange) {
    case AUTH_OWN_DEVICE:
        return true;
    case AUTH_CONTACT:
        return item->getRange() == 3 && (item->getReceiverId() == mAuthIds[1] || item->getOwnerUserId() == mAuthIds[1]);
    case AUTH_GROUP:
        return item->getRange() == 4 && item->getReceiverId() == mAuthIds[2];
    default:
        return false;
    }
}

void TransferLocalServer::Session::onAuthenticate(uint16_t length, TypedBinaryStream& stream)
{
    if (length < TransferProtocol::kAuthPacketSize) {
        LogPrint::log("TransferLocalServer: malformed CMD_AUTHENTICATE -> disconnect");
        sendNak();
        return;
    }
    int range = stream.readUInt8();
    uint64_t id1 = stream.readUInt64BE();
    uint64_t id2 = stream.readUInt64BE();
    uint64_t id3 = stream.readUInt64BE();
    std::vector<uint8_t> tag(Crypto::kTagSize);
    stream.readBytes(tag.data(), int32_t(tag.size()));
    uint8_t bytes[TransferProtocol::kAuthBytesSize];
    TransferProtocol::authBytes(uint8_t(range), id1, id2, id3, bytes);

    std::vector<uint8_t> key;
    if (range == AUTH_FILE_STORE || !transferSharedKey(mpServer->getProfile(), range, id1, id2, id3, key)) {
        LogPrint::log("TransferLocalServer: no known shared key! -> disconnect");
        sendNak();
        return;
    }
    std::vector<uint8_t> expected;
    bool ok =
        TransferProtocol::authTag(key, mOwnNonceHalf, bytes, expected) && Crypto::constantTimeEqual(expected, tag);
    Crypto::wipeKey(key);
    if (!ok) {
        LogPrint::log("TransferLocalServer: SIGNATURE INVALID! -> disconnect");
        sendNak();
        return;
    }
    if (!peerAuthorized(range, id1, id2, id3)) {
        LogPrint::log("TransferLocalServer: peer not trusted for range %i -> disconnect", range);
        sendNak();
        return;
    }
    LogPrint::log("TransferLocalServer: SIGNATURE OK - Auth Range: %i", range);
    mAuthRange = range;
    mAuthIds[0] = id1;
    mAuthIds[1] = id2;
    mAuthIds[2] = id3;
    mFramer.beginCmd(TransferProtocol::CMD_AUTHENTICATE_ACK);
    mFramer.endCmd();
}

void TransferLocalServer::Session::onRecvRequest(uint16_t length, TypedBinaryStream& stream)
{
    if (mAuthRange == AUTH_NONE) {
        sendNak();
        return;
    }
    if (length < TransferProtocol::kRecvRequestSize) {
        LogPrint::log("TransferServer: malformed CMD_ITEM_RECV_REQUEST -> disconnect");
        close();
        return;
    }
    uint64_t itemId = stream.readUInt64BE();
    uint64_t owner = stream.readUInt64BE();
    uint64_t size = stream.readUInt64BE();
    uint64_t offset = stream.readUInt64BE();
    uint64_t requested = stream.readUInt64BE();

    if (mFileOpen) {
        mReader.stop();
        mFile.close();
        mFileOpen = false;
    }
    Profile* profile = mpServer->getProfile();
    TransferItem* item = findTransferItem(itemId);
    uint8_t code = ITEM_OK;
    std::string path;
    // An item outside what this peer may fetch answers as if it did not exist.
    if (!item || !itemInScope(item)) {
        code = ITEM_UNKNOWN;
    } else {
        uint64_t itemOwner = item->getOwnerUserId();
        if (itemOwner == 0 && profile)
            itemOwner = profile->getUserId();
        path = item->getFileLocation(true);
        if (itemOwner != owner)
            code = ITEM_OWNER_MISMATCH;
        else if (path.empty() || !mFile.openRead(path))
            code = ITEM_NOT_AVAILABLE;
        else if (TransferFileName::fileSize(path) < 0 || uint64_t(TransferFileName::fileSize(path)) != size)
            code = ITEM_SIZE_MISMATCH;
        // The empty range of an empty file is served: the answer, and no data.
        else if (!TransferProtocol::rangeInsideFile(offset, requested, size) &&
                 !(size == 0 && offset == 0 && requested == 0))
            code = ITEM_RANGE_INVALID;
        else if (!mFile.setReadPos(int64_t(offset)))
            code = ITEM_NOT_AVAILABLE;
    }
    if (code == ITEM_RANGE_INVALID)
        LogPrint::log("TransferServer: refused range outside the file: offset %llu length %llu size %llu",
                      static_cast<unsigned long long>(offset), static_cast<unsigned long long>(requested),
                      static_cast<unsigned long long>(size));
    TypedBinaryStream& out = *mFramer.beginCmd(TransferProtocol::CMD_REQUEST_ITEM_RESPONSE);
    out.writeUInt8(code);
    mFramer.endCmd();
    if (code != ITEM_OK) {
        mFile.close();
        return;
    }
    mFileOpen = true;
    mpItem = item;
    mReader.start(&mFile, requested);
    // A large file's channel keystream is made ahead on a thread of its own.
    if (requested >= TransferProtocol::kAheadFrom)
        mChannel.setWriteAhead(true);
    mBytesRemaining = requested;
    mBytesSent = 0;
    mStartTime = Clock::elapsedMillis();
    mLastProgress = mStartTime;
    mChunksInFlight = 0;
    fillSendWindow();
}

void TransferLocalServer::Session::fillSendWindow()
{
    while (!mClosing && mFileOpen && mBytesRemaining > 0 && mChunksInFlight < TransferProtocol::kChunksInFlight) {
        ++mChunksInFlight;
        sendNextChunk();
    }
}

void TransferLocalServer::Session::onRecvSuccess()
{
    if (mAuthRange == AUTH_NONE) {
        sendNak();
        return;
    }
    if (!mpItem)
        return;
    mpItem->setState(TransferState::SEND_SUCCESS, true);
    if (Callback* cb = mpServer->getCallback())
        cb->onTransferItemChange(mpItem);
}

void TransferLocalServer::Session::sendNextChunk()
{
    if (!mFileOpen || mClosing)
        return;
    uint32_t n = uint32_t(std::min<uint64_t>(TransferProtocol::kChunkSize, mBytesRemaining));
    if (n == 0)
        return;
    mBytesRemaining -= n;
    mBytesSent += n;
    if (!sendDataPacket(mReader, mFramer, n)) {
        LogPrint::log("TransferServer: could not read the file -> disconnect");
        close();
        return;
    }

    // The time the packet being handled came in or left, taken a moment ago:
    // one reading of the clock per packet instead of two.
    const int64_t now = mLastActivity;
    if (now - mLastProgress < mTimings.progressMs)
        return;
    mLastProgress = now;
    uint64_t size = mpItem->getFileSize(false);
    float fraction = size ? 1.0f - float(mBytesRemaining) / float(size) : 1.0f;
    int64_t elapsed = now - mStartTime;
    int rate = elapsed > 0 ? int(mBytesSent * 1000 / uint64_t(elapsed)) : 0;
    LogPrint::log("TransferLocalServer: Progress %5.3f - %s", double(fraction), formatByteSize(rate));
    if (Callback* cb = mpServer->getCallback())
        cb->onTransferItemProgress(mpItem, fraction, rate);
}

void TransferLocalServer::Session::onCmdSent(uint32_t cmd, uint16_t)
{
    mLastActivity = Clock::elapsedMillis();
    if (cmd == TransferProtocol::CMD_AUTHENTICATE_NAK)
        close();
    else if (cmd == TransferProtocol::CMD_ITEM_DATA) {
        if (mChunksInFlight > 0)
            --mChunksInFlight;
        fillSendWindow();
    }
}
