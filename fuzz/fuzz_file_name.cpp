// The name a sender gives a file, made into a place inside the download
// folder: whatever the name, the result stays a direct child of that folder
// and never names the folder itself or its parent. The first input byte
// chooses which existing files the folder holds, so that the unique-name
// search runs too.
#include "FuzzSupport.h"
#include "transfer/TransferFileName.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string& folder()
{
    static std::string path = [] {
        std::string dir = fuzzTempDir("orv-fuzz-names");
        for (const char* name : {"file", "file (1)", "a.txt", "a (1).txt", ".hidden", "x (2)"}) {
            int fd = ::open((dir + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
            if (fd >= 0)
                ::close(fd);
        }
        return dir;
    }();
    return path;
}

// A direct child of dir: dir, '/', then one component that is not "." or "..".
bool isChildOf(const std::string& path, const std::string& dir)
{
    if (path.size() <= dir.size() + 1 || path.compare(0, dir.size(), dir) != 0 || path[dir.size()] != '/')
        return false;
    std::string last = path.substr(dir.size() + 1);
    return last.find('/') == std::string::npos && last != "." && last != "..";
}

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string& dir = folder();
    uint8_t mode = data[0];
    std::string name(reinterpret_cast<const char*>(data + 1), size - 1);
    // The folder as the application may spell it, with or without a slash.
    std::string spelled = (mode & 1) ? dir + "/" : dir;

    std::string base = TransferFileName::safeBaseName(name);
    check(!base.empty() && base != "." && base != "..");
    check(base.find('/') == std::string::npos && base.find('\\') == std::string::npos);
    for (unsigned char c : base)
        check(c >= 0x20 && c != 0x7F);
    check(TransferFileName::safeBaseName(base) == base);

    check(isChildOf(TransferFileName::uniquePath(spelled, base), dir));
    // The application joins its category folder with the base name it made of
    // the sender's name; whatever the sender's name, the file lands in that folder.
    check(isChildOf(TransferFileName::safeDestination(dir + "/" + base, name), dir));
    return 0;
}
