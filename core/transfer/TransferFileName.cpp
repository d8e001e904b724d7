#include "transfer/TransferFileName.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fs = boost::filesystem;

std::string TransferFileName::safeBaseName(const std::string& name)
{
    size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    std::string clean;
    for (unsigned char c : base) {
        if (c >= 0x20 && c != 0x7F)
            clean.push_back(char(c));
    }
    size_t b = clean.find_first_not_of(' ');
    size_t e = clean.find_last_not_of(' ');
    clean = b == std::string::npos ? std::string() : clean.substr(b, e - b + 1);
    if (clean.empty() || clean == "." || clean == "..")
        return "file";
    return clean;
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
    std::string candidate = joinPath(folder, name);
    if (!pathExists(candidate))
        return candidate;
    size_t dot = name.find_last_of('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
    for (int n = 1;; ++n) {
        candidate = joinPath(folder, stem + " (" + std::to_string(n) + ")" + ext);
        if (!pathExists(candidate))
            return candidate;
    }
}

std::string TransferFileName::safeDestination(const std::string& path, const std::string& name)
{
    // The application joins its download folder with the name it was given;
    // everything after that folder is the sender's and is not trusted.
    std::string folder;
    if (!name.empty() && path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
        folder = path.substr(0, path.size() - name.size());
    else
        folder = fs::path(path).parent_path().string();
    std::string base = safeBaseName(name.empty() ? fs::path(path).filename().string() : name);
    return uniquePath(folder, base);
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
