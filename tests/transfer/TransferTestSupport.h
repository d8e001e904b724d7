#pragma once

#include "messages/TransferItem.h"
#include "stores/Profile.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferTimings.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace transfertest {

std::vector<uint8_t> randomBytes(size_t n);
std::vector<uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool fileExists(const std::string& path);
// A fresh random 64-bit id.
uint64_t randomId();
// The file as the store keeps it: Salsa20 under the item key with the item id
// as big-endian nonce (computed with libsodium).
std::vector<uint8_t> storeCiphertext(const std::vector<uint8_t>& plain, uint64_t itemId,
                                     const std::vector<uint8_t>& key);

// The application's rule for the destination of a download (as
// OrvApp::getTransferFilePath has it): a category folder under <home>/Orv
// chosen by the type of the name ("Images", "Videos", "Music", "Documents",
// else "Files"), created when missing, joined with the part of the name after
// its last '/' or '\\' ("file" when that is empty, "." or "..").
std::string appCategoryFolder(const std::string& home, const std::string& name);
std::string appTransferFilePath(const std::string& home, const std::string& name);

// Timings for tests: short idle limits and watchdogs, quick queue passes.
TransferTimings fastTimings();

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs);

// A profile registered at a store: ids, a fresh service client key and the
// store's public key.
std::unique_ptr<Profile> makeProfile(uint64_t clientId, uint64_t userId, const std::vector<uint8_t>& serverPublicKey);

// A transfer item that is not in any store's cache.
std::unique_ptr<TransferItem> makeItem(uint64_t itemId, int state, uint32_t range, uint64_t owner, uint64_t receiver,
                                       uint64_t size, const std::string& location, const std::vector<uint8_t>& key);

// Records what a transfer client reports.
class RecordingCallback : public TransferClient::Callback {
public:
    void onTransferDisconnected(int reason) override;
    void onTransferItemChange(TransferItem* item) override;
    void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) override;
    void onTransferItemFinished(TransferItem* item) override;
    bool requestFileLocation(TransferItem* item, std::string& path) override;

    // Waits for the first disconnect report; -1 when none came in time.
    int waitForReason(int timeoutMs);
    int finishedCount();
    std::vector<float> progress();

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<int> mReasons;
    std::vector<float> mProgress;
    int mFinished = 0;
};

} // namespace transfertest
