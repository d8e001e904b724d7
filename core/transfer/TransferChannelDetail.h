#pragma once

#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "net/CmdPacketStream.h"
#include "net/TypedCipherTransportStream.h"
#include "transfer/TransferProtocol.h"

#include <cstdint>
#include <vector>

// The key exchange that opens a transfer connection, the same on the client's
// and on the local server's side.
namespace TransferChannelDetail {

// Sends cmd with a fresh public key and our nonce half; ownPrivateKey gets the
// matching secret.
inline void sendKeyPacket(CmdPacketStream& framer, uint32_t cmd, std::vector<uint8_t>& ownPrivateKey,
                          const std::vector<uint8_t>& ownNonceHalf)
{
    Crypto::randomizeKey(ownPrivateKey);
    std::vector<uint8_t> publicKey;
    Crypto::derivePublicKey(ownPrivateKey, publicKey);
    TypedBinaryStream& out = *framer.beginCmd(cmd);
    out.writeBytes(publicKey.data(), int32_t(publicKey.size()));
    out.writeBytes(ownNonceHalf.data(), int32_t(ownNonceHalf.size()));
    framer.endCmd();
}

// Enciphers both directions of channel under channelKey, which is wiped: each
// side sends under the nonce that starts with its own half. False (nothing
// enabled) when a cipher refuses the key.
inline bool encipherChannel(TypedCipherTransportStream& channel, std::vector<uint8_t>& channelKey,
                            const std::vector<uint8_t>& ownNonceHalf, const std::vector<uint8_t>& peerNonceHalf)
{
    bool ok = channel.writeCipher().init(CipherXSalsa20, channelKey,
                                         TransferProtocol::channelNonce(ownNonceHalf, peerNonceHalf)) &&
              channel.readCipher().init(CipherXSalsa20, channelKey,
                                        TransferProtocol::channelNonce(peerNonceHalf, ownNonceHalf));
    Crypto::wipeKey(channelKey);
    if (!ok)
        return false;
    channel.setWriteCipherEnabled(true);
    channel.setReadCipherEnabled(true);
    return true;
}

} // namespace TransferChannelDetail
