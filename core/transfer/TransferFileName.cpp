#include "transfer/TransferFileName.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace fs = boost::filesystem;

namespace {
// The longest file name the file systems take, in bytes.
constexpr size_t kMaxNameBytes = 255;

// Bidirectional controls reorder what a name shows ("exe.pdf" for a ".exe"):
// U+061C, U+200E, U+200F, U+202A-U+202E and U+2066-U+2069. The length of the
// one starting at p, or 0.
size_t bidiControlLength(const std::string& s, size_t p)
{
    auto at = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0; };
    if (at(p) == 0xD8 && at(p + 1) == 0x9C)
        return 2;
    if (at(p) != 0xE2)
        return 0;
    unsigned char b1 = at(p + 1), b2 = at(p + 2);
    if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE)))
        return 3;
    if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9)
        return 3;
    return 0;
}

// At most max bytes of s, never ending inside a UTF-8 sequence.
std::string cutUtf8(const std::string& s, size_t max)
{
    if (s.size() <= max)
        return s;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    // Not UTF-8 at all: cut where the bytes run out.
    if (max - end > 3)
        end = max;
    return s.substr(0, end);
}

// stem + suffix + ext within the file name limit: the stem gives way, and
// the extension too when nothing of the stem would be left.
std::string fitName(const std::string& stem, const std::string& suffix, const std::string& ext)
{
    if (stem.size() + suffix.size() + ext.size() <= kMaxNameBytes)
        return stem + suffix + ext;
    if (suffix.size() + ext.size() < kMaxNameBytes)
        return cutUtf8(stem, kMaxNameBytes - suffix.size() - ext.size()) + suffix + ext;
    return cutUtf8(stem + ext, kMaxNameBytes - suffix.size()) + suffix;
}

void splitExtension(const std::string& name, std::string& stem, std::string& ext)
{
    size_t dot = name.find_last_of('.');
    bool has = dot != std::string::npos && dot != 0;
    stem = has ? name.substr(0, dot) : name;
    ext = has ? name.substr(dot) : std::string();
}
} // namespace

std::string TransferFileName::safeBaseName(const std::string& name)
{
    size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    // Dropping bytes can join what is left into a new control ("\xE2\x81",
    // NUL, "\xA6" becomes U+2066): filter until nothing more goes.
    std::string clean = base;
    for (bool changed = true; changed;) {
        std::string next;
        for (size_t i = 0; i < clean.size();) {
            if (size_t n = bidiControlLength(clean, i)) {
                i += n;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(clean[i++]);
            if (c >= 0x20 && c != 0x7F)
                next.push_back(char(c));
        }
        changed = next.size() != clean.size();
        clean.swap(next);
    }
    size_t b = clean.find_first_not_of(' ');
    size_t e = clean.find_last_not_of(' ');
    clean = b == std::string::npos ? std::string() : clean.substr(b, e - b + 1);
    if (clean.empty() || clean == "." || clean == "..")
        return "file";
    std::string stem, ext;
    splitExtension(clean, stem, ext);
    std::string fitted = fitName(stem, std::string(), ext);
    // A shortened name may end in the spaces that stood inside the long one.
    fitted.erase(fitted.find_last_not_of(' ') + 1);
    if (fitted.empty() || fitted == "." || fitted == "..")
        return "file";
    return fitted;
}

namespace {
bool pathExists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
} // namespace

std::string TransferFileName::uniquePath(const std::string& folder, const std::string& name)
{
    std::string stem, ext;
    splitExtension(name, stem, ext);
    std::string candidate = joinPath(folder, fitName(stem, std::string(), ext));
    if (!pathExists(candidate))
        return candidate;
    for (int n = 1;; ++n) {
        candidate = joinPath(folder, fitName(stem, " (" + std::to_string(n) + ")", ext));
        if (!pathExists(candidate))
            return candidate;
    }
}

namespace {
// The path with "." and ".." resolved by hand, without touching the disk; a
// ".." above the start stays.
std::string lexicalPath(const std::string& path)
{
    const bool absolute = !path.empty() && path[0] == '/';
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i)
        out += (i ? "/" : "") + parts[i];
    return out;
}

bool isInside(const std::string& path, const std::string& folder)
{
    std::string p = lexicalPath(path), f = lexicalPath(folder);
    if (f.empty())
        return p.rfind("..", 0) != 0 && (p.empty() || p[0] != '/');
    if (p == f)
        return true;
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && (f.back() == '/' || p[f.size()] == '/');
}
} // namespace

std::string TransferFileName::safeDestination(const std::string& path, const std::string& name)
{
    // The application's path ends with the one name it chose; its folder is
    // everything before that. (Cut by hand: the path classes stop at a NUL in
    // the name.)
    size_t cut = path.find_last_of('/');
    std::string folder = cut == std::string::npos ? std::string() : cut == 0 ? std::string("/") : path.substr(0, cut);
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    // A caller that joined the sender's whole name to its folder: the folders
    // of that name choose nothing outside the caller's folder.
    if (!name.empty() && path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
        std::string callerFolder = path.substr(0, path.size() - name.size());
        if (callerFolder.back() == '/') {
            if (callerFolder.size() > 1)
                callerFolder.pop_back();
            if (!isInside(folder, callerFolder))
                folder = callerFolder;
        }
    }
    if (base.empty() || base == "." || base == "..")
        base = name;
    return uniquePath(folder, safeBaseName(base));
}

bool TransferFileName::moveIntoPlace(const std::string& source, std::string& destination, std::string& error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
            return true;
        int err = errno;
        if (err == EINVAL || err == ENOSYS) {
            // A file system without the no-replace rename: a hard link never
            // replaces either.
            if (::link(source.c_str(), destination.c_str()) == 0) {
                ::unlink(source.c_str());
                return true;
            }
            err = errno;
        }
        if (err == EEXIST) {
            fs::path p(destination);
            destination = uniquePath(p.parent_path().string(), p.filename().string());
            continue;
        }
        if (err == EXDEV) {
            // Another file system: copy without replacing, then drop the source.
            boost::system::error_code ec;
            fs::copy_file(source, destination, fs::copy_option::fail_if_exists, ec);
            if (ec == boost::system::errc::file_exists) {
                fs::path p(destination);
                destination = uniquePath(p.parent_path().string(), p.filename().string());
                continue;
            }
            if (ec) {
                error = ec.message();
                return false;
            }
            fs::remove(source, ec);
            return true;
        }
        error = std::strerror(err);
        return false;
    }
    error = "no free file name";
    return false;
}

int64_t TransferFileName::fileSize(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return int64_t(st.st_size);
}
