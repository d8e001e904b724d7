#include "transfer/TransferClient.h"

#include "config/BuildSettings.h"
#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "log/LogPrint.h"
#include "messages/TransferItem.h"
#include "service/ServiceSettings.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Profile.h"
#include "transfer/TransferChannelDetail.h"
#include "transfer/TransferFileName.h"
#include "transfer/TransferProtocol.h"
#include "util/Clock.h"
#include "util/StringUtils.h"

#include <boost/filesystem.hpp>

#include <cstdio>
#include <exception>

namespace {
constexpr const char* kStoreHostSetting = "filestore.host";
constexpr const char* kDefaultStoreHost = "files.tiven.brellwick.com";
// Received data is gathered and written to the file in blocks of this size:
// the file stream makes one system call for every write of a chunk's size.
constexpr size_t kRecvStageSize = 64 * TransferProtocol::kChunkSize;
} // namespace

TransferClient::TransferClient(Callback* owner, const std::string& transfersFolder)
    : mpOwner(owner), mFramer(this, &mChannel), mTransfersFolder(transfersFolder),
      mTimings(TransferTimings::get().client)
{
    mChannel.setInPlace(true);
    // The file cipher works on the staged received data itself.
    mFile.setInPlace(true);
    Crypto::newKey(mOwnPrivateKey);
    Crypto::newKey(mPeerPublicKey);
    Crypto::newKey(mRangeKey);
    mOwnNonceHalf.assign(TransferProtocol::kNonceHalfSize, 0);
    mPeerNonceHalf.assign(TransferProtocol::kNonceHalfSize, 0);
}

TransferClient::~TransferClient()
{
    disconnect();
    mFile.close();
    Crypto::wipeKey(mOwnPrivateKey);
    Crypto::wipeKey(mRangeKey);
}

std::string TransferClient::storeServerHost()
{
    return BuildSettings::value(kStoreHostSetting, kDefaultStoreHost);
}

uint16_t TransferClient::storeServerPort()
{
    return ServiceSettings::fileStorePort();
}

std::string TransferClient::tempFilePath() const
{
    char name[40];
    uint64_t id = mpItem ? mpItem->getItemId() : 0;
    std::snprintf(name, sizeof(name), "%016llx.transfer", static_cast<unsigned long long>(id));
    if (mTransfersFolder.empty() || mTransfersFolder.back() == '/')
        return mTransfersFolder + name;
    return mTransfersFolder + "/" + name;
}

uint64_t TransferClient::ownerUserId() const
{
    uint64_t owner = mpItem->getOwnerUserId();
    if (owner == 0 && mpProfile)
        owner = mpProfile->getUserId();
    return owner;
}

bool TransferClient::connectPeer(const NetworkAddress& address, uint16_t port, Profile* profile, uint64_t peerClientId,
                                 TransferItem* item)
{
    if (mState != STATE_IDLE || !item)
        return false;
    mpProfile = profile;
    mpItem = item;
    mUpload = false;
    mPeer = true;
    mDisconnectReason = DISCONNECT_NONE;
    mAuthRange = AUTH_NONE;

    uint64_t ownUser = profile ? profile->getUserId() : 0;
    uint64_t ownClient = profile ? profile->getClientId() : 0;
    uint64_t keyIds[3] = {0, 0, 0};
    Device* device = findDevice(peerClientId);
    if (device && device->getTrustLevel() > 49) {
        mAuthRange = AUTH_OWN_DEVICE;
        keyIds[0] = peerClientId;
        mAuthIds[0] = ownClient;
        mAuthIds[1] = ownUser;
        mAuthIds[2] = 0;
    } else if (item->getRange() == 3) {
        mAuthRange = AUTH_CONTACT;
        keyIds[1] = item->getOwnerUserId() != 0 ? item->getOwnerUserId() : item->getReceiverId();
        mAuthIds[0] = ownClient;
        mAuthIds[1] = ownUser;
        mAuthIds[2] = 0;
    } else if (item->getRange() == 4) {
        mAuthRange = AUTH_GROUP;
        keyIds[2] = item->getReceiverId();
        mAuthIds[0] = 0;
        mAuthIds[1] = ownUser;
        mAuthIds[2] = item->getReceiverId();
    }
    if (!transferSharedKey(profile, mAuthRange, keyIds[0], keyIds[1], keyIds[2], mRangeKey))
        return false;
    LogPrint::log("TransferClient: connectPeer to %s:%hu", address.toString(), port);
    return startTransport(&address, std::string(), port, nullptr);
}

bool TransferClient::connectServer(const std::string& host, ProxySettings* proxy, uint16_t port, Profile* profile,
                                   TransferItem* item, bool upload)
{
    if (mState != STATE_IDLE || !item)
        return false;
    mpProfile = profile;
    mpItem = item;
    mUpload = upload;
    mPeer = false;
    mFileEncryption = true;
    mDisconnectReason = DISCONNECT_NONE;
    mAuthRange = AUTH_FILE_STORE;
    mAuthIds[0] = profile ? profile->getClientId() : 0;
    mAuthIds[1] = profile ? profile->getUserId() : 0;
    mAuthIds[2] = 0;
    LogPrint::log("TransferClient: connectServer");
    if (!transferSharedKey(profile, AUTH_FILE_STORE, 0, 0, 0, mRangeKey))
        return false;
    return startTransport(nullptr, host, port, proxy);
}

bool TransferClient::startTransport(const NetworkAddress* address, const std::string& host, uint16_t port,
                                    ProxySettings* proxy)
{
    if (mpTransport)
        return false;
    mState = STATE_CONNECTING;
    mClosing = false;
    mKeysExchanged = false;
    mpTransport = new TransportClientTCP(this, false);
    mChannel.attach(mpTransport);
    mLastActivity = Clock::elapsedMillis();
    mpTransport->startWatchdog(uint32_t(mTimings.watchdogMs));
    bool ok = address ? mpTransport->connect(*address, port) : mpTransport->connect(host, port, proxy);
    if (!ok) {
        // Nothing runs for a connect that could not even start, so the watchdog
        // would never end the attempt: it ends here.
        LogPrint::log("TransferClient: connect failed");
        mState = STATE_IDLE;
        mDisconnectReason = DISCONNECT_CONNECT_FAILED;
        mChannel.close();
        delete mpTransport;
        mpTransport = nullptr;
        return false;
    }
    return true;
}

void TransferClient::disconnect()
{
    mChannel.close();
    if (mpTransport) {
        try {
            mpTransport->close();
        } catch (const std::exception& e) {
            LogPrint::log("TransferClient: disconnect() Exception: %s ", e.what());
        }
        delete mpTransport;
        mpTransport = nullptr;
    }
    mState = STATE_IDLE;
    // A transport deleted before it reported its end never called
    // onDisconnected: the item must not stay active, or no pass takes it again.
    closeFile();
    if (mpItem) {
        int state = mpItem->getState();
        if (state == TransferState::SEND_ACTIVE || state == TransferState::RECV_ACTIVE) {
            mpItem->checkActiveTransfer();
            if (mpOwner)
                mpOwner->onTransferItemChange(mpItem);
        }
        mpItem = nullptr;
    }
}

bool TransferClient::isConnected()
{
    if (!mpTransport)
        return false;
    return mState == STATE_CONNECTING || mpTransport->isConnected();
}

void TransferClient::closeWithReason(int reason)
{
    mClosing = true;
    mDisconnectReason = reason;
    if (mpTransport) {
        try {
            mpTransport->close();
        } catch (const std::exception& e) {
            LogPrint::log("TransferClient: closeWithReason() Exception: %s ", e.what());
        }
    }
    if (mpOwner)
        mpOwner->onTransferDisconnected(reason);
}

void TransferClient::onConnected(TransportClientBase*)
{
    LogPrint::log("TransferClient: onConnected");
    mState = STATE_CONNECTED;
    mLastActivity = Clock::elapsedMillis();
    sendConnect();
}

void TransferClient::sendConnect()
{
    std::vector<uint8_t> nonce;
    StreamCipher::makeNonce(CipherXSalsa20, nonce, true);
    mOwnNonceHalf.assign(nonce.begin(), nonce.begin() + TransferProtocol::kNonceHalfSize);
    TransferChannelDetail::sendKeyPacket(mFramer, TransferProtocol::CMD_CONNECT, mOwnPrivateKey, mOwnNonceHalf);
}

void TransferClient::onConnectFailed()
{
    LogPrint::log("TransferClient: onConnectionFailed");
    mState = STATE_IDLE;
    mDisconnectReason = DISCONNECT_CONNECT_FAILED;
    mClosing = true;
    if (mpTransport) {
        try {
            mpTransport->close();
        } catch (const std::exception&) {
        }
    }
    if (mpOwner)
        mpOwner->onTransferDisconnected(DISCONNECT_CONNECT_FAILED);
}

void TransferClient::onDisconnected()
{
    LogPrint::log("TransferClient: onDisconnected");
    mFramer.close();
    mState = STATE_IDLE;
    mClosing = true;
    closeFile();
    if (mpItem) {
        int state = mpItem->getState();
        if ((mUpload && state == TransferState::SEND_ACTIVE) || (!mUpload && state == TransferState::RECV_ACTIVE)) {
            mpItem->checkActiveTransfer();
            if (mpOwner)
                mpOwner->onTransferItemChange(mpItem);
        }
    }
    mpItem = nullptr;
}

void TransferClient::onDataReceived(TransportClientBase*, const uint8_t* data, size_t count)
{
    if (mClosing)
        return;
    // A peer's malformed packet ends this connection, never the thread.
    try {
        mFramer.onDataReceived(data, count);
    } catch (const char* e) {
        LogPrint::log("TransferClient: onDataReceived() Exception: %s ", e);
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
    } catch (const std::exception& e) {
        LogPrint::log("TransferClient: onDataReceived() Exception: %s ", e.what());
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
    }
}

void TransferClient::onDataSent(TransportClientBase*, size_t count)
{
    try {
        mFramer.onDataSent(count);
    } catch (const char* e) {
        LogPrint::log("TransferClient: onDataSent() Exception: %s ", e);
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
    } catch (const std::exception& e) {
        LogPrint::log("TransferClient: onDataSent() Exception: %s ", e.what());
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
    }
}

void TransferClient::onWatchdogTimer()
{
    int64_t idle = Clock::elapsedMillis() - mLastActivity;
    int64_t limit = mPeer ? mTimings.peerIdleMs : mTimings.storeIdleMs;
    if (idle <= limit || mClosing)
        return;
    LogPrint::log("TransferClient: connection timed out -> disconnecting.");
    closeWithReason(mState == STATE_CONNECTING ? DISCONNECT_CONNECT_FAILED : DISCONNECT_TIMEOUT);
}

void TransferClient::onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* pStream)
{
    TypedBinaryStream& stream = *pStream;
    mLastActivity = Clock::elapsedMillis();
    if (mClosing)
        return;
    // Everything but the key exchange is only valid on an enciphered channel.
    if (cmd != TransferProtocol::CMD_PLEASE_AUTHENTICATE && !mKeysExchanged) {
        LogPrint::log("TransferProtocol: received Cmd %x before the key exchange", cmd);
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    switch (cmd) {
    case TransferProtocol::CMD_PLEASE_AUTHENTICATE:
        LogPrint::log("TransferProtocol::CMD_PLEASE_AUTHENTICATE");
        onPleaseAuthenticate(length, stream);
        break;
    case TransferProtocol::CMD_AUTHENTICATE_ACK:
        LogPrint::log("TransferProtocol::CMD_AUTHENTICATE_ACK");
        if (mState == STATE_AUTHENTICATED) {
            LogPrint::log("TransferProtocol: repeated CMD_AUTHENTICATE_ACK ignored");
            break;
        }
        mState = STATE_AUTHENTICATED;
        if (!(mUpload ? startSendFile() : startRecvFile()))
            closeWithReason(DISCONNECT_SETUP_FAILED);
        break;
    case TransferProtocol::CMD_AUTHENTICATE_NAK:
        LogPrint::log("TransferProtocol::CMD_AUTHENTICATE_NAK");
        closeWithReason(DISCONNECT_AUTH_REFUSED);
        break;
    case TransferProtocol::CMD_REQUEST_ITEM_RESPONSE: {
        int code = stream.readUInt8();
        LogPrint::log("TransferProtocol::CMD_REQUEST_ITEM_RESPONSE: %i", code);
        if (code != ITEM_OK)
            closeWithReason(DISCONNECT_ITEM_REFUSED);
        else if (!mUpload && mFileOpen && mFileSize == 0)
            finalizeRecvFile(); // an empty file: no data follows
        break;
    }
    case TransferProtocol::CMD_ITEM_SEND_RESPONSE:
        onSendResponse(length, stream);
        break;
    case TransferProtocol::CMD_ITEM_DATA:
        onRecvData(length, stream);
        break;
    case TransferProtocol::CMD_ITEM_SEND_SUCCESS:
        if (!mUpload) {
            LogPrint::log("TransferProtocol: received unknown Cmd: %x", cmd);
            closeWithReason(DISCONNECT_PROTOCOL_ERROR);
            break;
        }
        markSendComplete();
        closeWithReason(DISCONNECT_FINISHED);
        break;
    default:
        LogPrint::log("TransferProtocol: received unknown Cmd: %x", cmd);
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        break;
    }
}

void TransferClient::onPleaseAuthenticate(uint16_t length, TypedBinaryStream& stream)
{
    if (mKeysExchanged || length < TransferProtocol::kKeyPacketSize) {
        LogPrint::log("TransferClient: malformed CMD_PLEASE_AUTHENTICATE -> disconnecting");
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    stream.readBytes(mPeerPublicKey.data(), 32);
    stream.readBytes(mPeerNonceHalf.data(), int32_t(TransferProtocol::kNonceHalfSize));
    std::vector<uint8_t> channelKey;
    if (!Crypto::deriveSharedKey(mOwnPrivateKey, mPeerPublicKey, channelKey)) {
        LogPrint::log("TransferClient: key exchange failed -> disconnecting");
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    if (!TransferChannelDetail::encipherChannel(mChannel, channelKey, mOwnNonceHalf, mPeerNonceHalf)) {
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    mKeysExchanged = true;

    uint8_t bytes[TransferProtocol::kAuthBytesSize];
    TransferProtocol::authBytes(uint8_t(mAuthRange), mAuthIds[0], mAuthIds[1], mAuthIds[2], bytes);
    std::vector<uint8_t> tag;
    if (!TransferProtocol::authTag(mRangeKey, mPeerNonceHalf, bytes, tag)) {
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    TypedBinaryStream& out = *mFramer.beginCmd(TransferProtocol::CMD_AUTHENTICATE);
    out.writeBytes(bytes, int32_t(sizeof(bytes)));
    out.writeBytes(tag.data(), int32_t(tag.size()));
    mFramer.endCmd();
}

bool TransferClient::setupFileCipher(bool forWriting)
{
    std::vector<uint8_t> nonce = TransferProtocol::itemNonce(mpItem->getItemId());
    if (!StreamCipher::isValidNonce(CipherSalsa20, nonce)) {
        LogPrint::log("TransferClient: could not setup file encryption, nonce not useable");
        return false;
    }
    std::vector<uint8_t> key = mpItem->getKey();
    if (!StreamCipher::isValidKey(CipherSalsa20, key)) {
        LogPrint::log("TransferClient: could not setup file encryption, key not useable");
        return false;
    }
    StreamCipher& cipher = forWriting ? mFile.writeCipher() : mFile.readCipher();
    bool ok = cipher.init(CipherSalsa20, key, nonce);
    Crypto::secureWipe(key.data(), key.size());
    if (!ok)
        return false;
    if (forWriting)
        mFile.setWriteCipherEnabled(true);
    else
        mFile.setReadCipherEnabled(true);
    return true;
}

bool TransferClient::startRecvFile()
{
    mFileSize = mpItem->getFileSize(false);
    std::string temp = tempFilePath();
    int64_t have = TransferFileName::fileSize(temp);
    if (have < 0)
        have = 0;

    // A request always comes first, also when nothing or little is left to
    // fetch: a sender counts a download as delivered only by the success
    // report that follows the data it was asked for.
    uint64_t offset = 0;
    bool opened;
    if (have > 0 && uint64_t(have) < mFileSize) {
        offset = uint64_t(have);
        opened = mFile.openWrite(temp, false);
    } else if (have > 0 && uint64_t(have) == mFileSize) {
        // All bytes arrived in an attempt whose move into place failed: the
        // last one is asked for again, so that the range lies inside the file.
        offset = mFileSize - 1;
        opened = mFile.openWrite(temp, false);
    } else {
        opened = mFile.openWrite(temp, true);
    }
    if (!opened) {
        LogPrint::log("TransferClient: could not open %s", temp);
        return false;
    }
    mFileOpen = true;
    if (mFileEncryption && !setupFileCipher(true))
        return false;
    if (offset > 0 && !mFile.setWritePos(int64_t(offset))) {
        LogPrint::log("TransferClient: could not seek file to write position");
        return false;
    }
    mChunk.assign(kRecvStageSize, 0);
    mStaged = 0;
    mBytesRemaining = mFileSize - offset;
    // A large file's keystreams, of the channel and of the file cipher, are
    // made ahead on threads of their own.
    if (mBytesRemaining >= TransferProtocol::kAheadFrom) {
        mChannel.setReadAhead(true);
        mFile.setWriteAhead(true);
    }
    mWriter.start(&mFile);
    mpItem->setState(TransferState::RECV_ACTIVE, false);
    if (mpOwner)
        mpOwner->onTransferItemChange(mpItem);

    mBytesMoved = 0;
    mStartTime = Clock::elapsedMillis();
    mLastProgress = mStartTime;
    TypedBinaryStream& out = *mFramer.beginCmd(TransferProtocol::CMD_ITEM_RECV_REQUEST);
    out.writeUInt64BE(mpItem->getItemId());
    out.writeUInt64BE(ownerUserId());
    out.writeUInt64BE(mFileSize);
    out.writeUInt64BE(offset);
    out.writeUInt64BE(mBytesRemaining);
    mFramer.endCmd();
    return true;
}

void TransferClient::onRecvData(uint16_t length, TypedBinaryStream& stream)
{
    if (mUpload || !mFileOpen) {
        LogPrint::log("TransferClient: data without a request -> disconnecting");
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    if (length > TransferProtocol::kChunkSize)
        return; // skipped unread; the framer drops its bytes
    if (length > mBytesRemaining) {
        LogPrint::log("TransferClient: did receive more data then expected!");
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    mBytesMoved += length;
    mBytesRemaining -= length;
    bool ok = mStaged + length <= mChunk.size() || writeStaged();
    if (ok) {
        ok = stream.readBytes(mChunk.data() + mStaged, length);
        if (ok)
            mStaged += length;
    }
    if (ok && (mStaged + TransferProtocol::kChunkSize > mChunk.size() || mBytesRemaining == 0))
        ok = writeStaged();
    if (!ok) {
        LogPrint::log("TransferClient: could not write the received data");
        closeWithReason(DISCONNECT_SETUP_FAILED);
        return;
    }
    reportProgress("TransferProtocol: Progress %5.3f - %s");
    if (mBytesRemaining == 0)
        finalizeRecvFile();
}

void TransferClient::reportProgress(const char* logFormat)
{
    // The time the packet being handled came in or left, taken a moment ago:
    // one reading of the clock per packet instead of two.
    const int64_t now = mLastActivity;
    if (now - mLastProgress < mTimings.progressMs)
        return;
    mLastProgress = now;
    float fraction = mFileSize ? 1.0f - float(mBytesRemaining) / float(mFileSize) : 1.0f;
    int64_t elapsed = now - mStartTime;
    int rate = elapsed > 0 ? int(mBytesMoved * 1000 / uint64_t(elapsed)) : 0;
    LogPrint::log(logFormat, double(fraction), formatByteSize(rate));
    if (mpOwner)
        mpOwner->onTransferItemProgress(mpItem, fraction, rate);
}

bool TransferClient::finalizeRecvFile()
{
    if (!mFileOpen)
        return false;
    bool flushed = writeStaged();
    flushed = mWriter.finish() && flushed;
    mFile.setWriteAhead(false);
    flushed = flushed && mFile.flush();
    mFile.close();
    mFileOpen = false;
    std::string temp = tempFilePath();
    int64_t size = TransferFileName::fileSize(temp);
    // Only a complete file goes into place; anything else stays in the
    // temporary file for the next attempt.
    if (!flushed || size < 0 || uint64_t(size) != mFileSize) {
        LogPrint::log("TransferClient: finalizeRecvFile() size mismatch: %lld of %llu bytes",
                      static_cast<long long>(size), static_cast<unsigned long long>(mFileSize));
        closeWithReason(DISCONNECT_SETUP_FAILED);
        return false;
    }
    std::string destination = mpItem->getFileLocation(true);
    std::string error;
    bool moved = false;
    if (destination.empty()) {
        error = "no file location";
    } else {
        boost::system::error_code ec;
        boost::filesystem::path parent = boost::filesystem::path(destination).parent_path();
        if (!parent.empty())
            boost::filesystem::create_directories(parent, ec);
        std::string chosen = destination;
        moved = TransferFileName::moveIntoPlace(temp, chosen, error);
        if (moved && chosen != destination)
            mpItem->setFileLocation(chosen);
    }
    if (!moved) {
        LogPrint::log("TransferClient: finalizeRecvFile() Exception: %s ", error);
        closeWithReason(DISCONNECT_SETUP_FAILED);
        return false;
    }
    mpItem->setState(TransferState::RECV_SUCCESS, true);
    if (mpOwner)
        mpOwner->onTransferItemFinished(mpItem);
    mFramer.beginCmd(TransferProtocol::CMD_ITEM_RECV_SUCCESS);
    mFramer.endCmd();
    return true;
}

bool TransferClient::writeStaged()
{
    size_t n = mStaged;
    mStaged = 0;
    if (n == 0)
        return true;
    if (mWriter.running())
        return mWriter.submit(mChunk, n);
    return mFile.write(mChunk.data(), int32_t(n));
}

void TransferClient::closeFile()
{
    if (!mFileOpen)
        return;
    // What arrived stays in the temporary file for the next attempt.
    bool written = writeStaged();
    if (!mWriter.finish() || !written)
        LogPrint::log("TransferClient: could not write the received data");
    mReader.stop();
    mFile.setWriteAhead(false);
    mFile.setReadAhead(false);
    mFile.close();
    mFileOpen = false;
}

bool TransferClient::startSendFile()
{
    std::string path = mpItem->getFileLocation(true);
    if (!mFile.openRead(path)) {
        LogPrint::log("TransferClient: startSendFile could not open file!");
        return false;
    }
    mFileOpen = true;
    if (mFileEncryption && !setupFileCipher(false))
        return false;
    mFileSize = mpItem->getFileSize(false);
    int64_t onDisk = TransferFileName::fileSize(path);
    if (onDisk < 0 || uint64_t(onDisk) != mFileSize) {
        LogPrint::log("TransferClient: startSendFile file size does not match!");
        return false;
    }
    mpItem->setState(TransferState::SEND_ACTIVE, false);
    if (mpOwner)
        mpOwner->onTransferItemChange(mpItem);
    TypedBinaryStream& out = *mFramer.beginCmd(TransferProtocol::CMD_ITEM_SEND_REQUEST);
    out.writeUInt64BE(mpItem->getItemId());
    out.writeUInt64BE(ownerUserId());
    out.writeUInt64BE(mFileSize);
    mFramer.endCmd();
    return true;
}

void TransferClient::onSendResponse(uint16_t length, TypedBinaryStream& stream)
{
    int code = stream.readUInt8();
    LogPrint::log("TransferProtocol::CMD_ITEM_SEND_RESPONSE: %i", code);
    if (!mUpload || !mFileOpen) {
        closeWithReason(DISCONNECT_PROTOCOL_ERROR);
        return;
    }
    switch (code) {
    case TransferProtocol::SEND_OK: {
        if (length < 17) {
            LogPrint::log("TransferClient: upload answer without a range!");
            closeWithReason(DISCONNECT_SETUP_FAILED);
            return;
        }
        uint64_t offset = stream.readUInt64BE();
        uint64_t len = stream.readUInt64BE();
        if (!TransferProtocol::rangeInsideFile(offset, len, mFileSize)) {
            LogPrint::log("TransferClient: upload range outside the file refused: offset %llu length %llu size %llu",
                          static_cast<unsigned long long>(offset), static_cast<unsigned long long>(len),
                          static_cast<unsigned long long>(mFileSize));
            closeWithReason(DISCONNECT_SETUP_FAILED);
            return;
        }
        mReader.stop();
        if (!mFile.setReadPos(int64_t(offset))) {
            LogPrint::log("TransferClient: could not seek file to read position");
            closeWithReason(DISCONNECT_SETUP_FAILED);
            return;
        }
        mBytesRemaining = len;
        mBytesMoved = 0;
        mStartTime = Clock::elapsedMillis();
        mLastProgress = mStartTime;
        mStaged = 0;
        mChunksInFlight = 0;
        if (len >= TransferProtocol::kAheadFrom) {
            mChannel.setWriteAhead(true);
            mFile.setReadAhead(true);
        }
        mReader.start(&mFile, len);
        fillSendWindow();
        break;
    }
    case TransferProtocol::SEND_COMPLETE:
        markSendComplete();
        closeWithReason(DISCONNECT_FINISHED);
        break;
    case TransferProtocol::SEND_REFUSED:
        closeWithReason(DISCONNECT_UPLOAD_REFUSED);
        break;
    case TransferProtocol::SEND_REJECTED:
        closeWithReason(DISCONNECT_UPLOAD_REJECTED);
        break;
    default:
        closeWithReason(DISCONNECT_SETUP_FAILED);
        break;
    }
}

void TransferClient::fillSendWindow()
{
    while (!mClosing && mFileOpen && mBytesRemaining > 0 && mChunksInFlight < TransferProtocol::kChunksInFlight) {
        ++mChunksInFlight;
        sendNextChunk();
    }
}

void TransferClient::sendNextChunk()
{
    if (mClosing || !mFileOpen)
        return;
    uint32_t n = uint32_t(std::min<uint64_t>(TransferProtocol::kChunkSize, mBytesRemaining));
    if (n == 0)
        return;
    mBytesRemaining -= n;
    mBytesMoved += n;
    if (!sendDataPacket(mReader, mFramer, n)) {
        LogPrint::log("TransferClient: could not read the file!");
        closeWithReason(DISCONNECT_SETUP_FAILED);
        return;
    }
    reportProgress("TransferClient: Progress %5.3f - %s");
}

void TransferClient::markSendComplete()
{
    if (!mFileOpen)
        return;
    mReader.stop();
    mFile.setReadAhead(false);
    mFile.close();
    mFileOpen = false;
    mpItem->setState(TransferState::SEND_SUCCESS, true);
    if (mpOwner) {
        mpOwner->onTransferItemChange(mpItem);
        mpOwner->onTransferItemFinished(mpItem);
    }
}

void TransferClient::onCmdSent(uint32_t cmd, uint16_t)
{
    mLastActivity = Clock::elapsedMillis();
    if (cmd == TransferProtocol::CMD_ITEM_DATA) {
        if (mChunksInFlight > 0)
            --mChunksInFlight;
        fillSendWindow();
    } else if (cmd == TransferProtocol::CMD_ITEM_RECV_SUCCESS || cmd == TransferProtocol::CMD_ITEM_SEND_SUCCESS) {
        if (!mClosing)
            closeWithReason(DISCONNECT_FINISHED);
    }
}
