#include "TransferTestSupport.h"

#include "crypto/Crypto.h"

#include <boost/filesystem.hpp>

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>

namespace transfertest {

std::vector<uint8_t> randomBytes(size_t n)
{
    if (sodium_init() < 0)
        return {};
    std::vector<uint8_t> v(n);
    if (n)
        randombytes_buf(v.data(), n);
    return v;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool fileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

uint64_t randomId()
{
    uint64_t v = 0;
    while (v == 0) {
        std::vector<uint8_t> b = randomBytes(8);
        for (uint8_t x : b)
            v = (v << 8) | x;
    }
    return v;
}

std::vector<uint8_t> storeCiphertext(const std::vector<uint8_t>& plain, uint64_t itemId,
                                     const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> out(plain.size());
    uint8_t nonce[8];
    for (int i = 0; i < 8; ++i)
        nonce[i] = uint8_t(itemId >> (56 - 8 * i));
    if (!plain.empty())
        crypto_stream_salsa20_xor(out.data(), plain.data(), plain.size(), nonce, key.data());
    return out;
}

namespace {
std::string baseOf(const std::string& name)
{
    size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base.empty() || base == "." || base == "..")
        base = "file";
    return base;
}
} // namespace

std::string appCategoryFolder(const std::string& home, const std::string& name)
{
    // The application asks the MIME database by name; these are the types of
    // its table, by their usual extensions.
    static const std::map<std::string, std::string> kCategories = {
        {"jpg", "Images"},    {"jpeg", "Images"},    {"png", "Images"},    {"gif", "Images"},     {"tif", "Images"},
        {"tiff", "Images"},   {"bmp", "Images"},     {"mpg", "Videos"},    {"mpeg", "Videos"},    {"mp4", "Videos"},
        {"avi", "Videos"},    {"webm", "Videos"},    {"mov", "Videos"},    {"mp3", "Music"},      {"wav", "Music"},
        {"ogg", "Music"},     {"txt", "Documents"},  {"rtf", "Documents"}, {"xml", "Documents"},  {"pdf", "Documents"},
        {"doc", "Documents"}, {"docx", "Documents"}, {"odt", "Documents"}, {"xlsx", "Documents"}, {"pptx", "Documents"},
    };
    std::string base = baseOf(name);
    size_t dot = base.find_last_of('.');
    std::string ext = dot == std::string::npos ? std::string() : base.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto it = kCategories.find(ext);
    std::string folder = home + "/Orv/" + (it == kCategories.end() ? "Files" : it->second);
    boost::system::error_code ec;
    boost::filesystem::create_directories(folder, ec);
    return folder;
}

std::string appTransferFilePath(const std::string& home, const std::string& name)
{
    return appCategoryFolder(home, name) + "/" + baseOf(name);
}

TransferTimings fastTimings()
{
    TransferTimings t;
    t.client.watchdogMs = 100;
    t.client.peerIdleMs = 1500;
    // A sanitizer build on a loaded machine can stall a large upload for
    // more than a second; only the silent-store case waits this long.
    t.client.storeIdleMs = 4000;
    t.client.progressMs = 0;
    t.localServer.watchdogMs = 100;
    t.localServer.idleMs = 1500;
    t.localServer.progressMs = 0;
    t.sessions.tickMs = 200;
    t.sessions.itemRequestWaitMs = 600;
    t.sessions.shortTickMs = 50;
    t.sessions.clientPollMs = 50;
    t.sessions.sendTickMs = 100;
    t.sessions.sendEndTickMs = 20;
    t.queue.firstPassMs = 50;
    t.queue.maxWaitMs = 2000;
    t.queue.minWaitMs = 20;
    t.queue.retryBaseMs = 100;
    t.queue.retryLongMs = 250;
    t.queue.retryMaxMs = 2000;
    return t;
}

bool waitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::unique_ptr<Profile> makeProfile(uint64_t clientId, uint64_t userId, const std::vector<uint8_t>& serverPublicKey)
{
    std::unique_ptr<Profile> p(new Profile());
    p->setClientId(clientId);
    p->setUserId(userId);
    p->newTivenClientSecretKey();
    p->newClientSecretKey();
    p->newUserSecretKey();
    p->setTivenServerPublicKey(serverPublicKey);
    return p;
}

std::unique_ptr<TransferItem> makeItem(uint64_t itemId, int state, uint32_t range, uint64_t owner, uint64_t receiver,
                                       uint64_t size, const std::string& location, const std::vector<uint8_t>& key)
{
    std::unique_ptr<TransferItem> item(new TransferItem());
    item->setItemId(itemId);
    item->setMessageId(itemId);
    item->setState(state, false);
    item->setRange(range);
    item->setOwnerUserId(owner);
    item->setReceiverId(receiver);
    item->setFileSize(size);
    item->setFileLocation(location);
    item->setFileName(location.substr(location.find_last_of('/') + 1));
    item->setKey(key);
    return item;
}

void RecordingCallback::onTransferDisconnected(int reason)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mReasons.push_back(reason);
    mChanged.notify_all();
}

void RecordingCallback::onTransferItemChange(TransferItem*)
{
}

void RecordingCallback::onTransferItemProgress(TransferItem*, float fraction, int)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mProgress.push_back(fraction);
}

void RecordingCallback::onTransferItemFinished(TransferItem*)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFinished++;
}

bool RecordingCallback::requestFileLocation(TransferItem*, std::string&)
{
    return false;
}

int RecordingCallback::waitForReason(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mMutex);
    if (!mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !mReasons.empty(); }))
        return -1;
    return mReasons.front();
}

int RecordingCallback::finishedCount()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mFinished;
}

std::vector<float> RecordingCallback::progress()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mProgress;
}

} // namespace transfertest
