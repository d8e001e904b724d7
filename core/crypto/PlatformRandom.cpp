#include "crypto/PlatformRandom.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace {
int readUrandom(unsigned char* p, size_t n)
{
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    while (n > 0) {
        ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            result = got < 0 ? errno : EIO;
            break;
        }
        p += got;
        n -= size_t(got);
    }
    ::close(fd);
    return result;
}
} // namespace

int PlatformRandom::randS(unsigned int* pValue)
{
    if (!pValue)
        return EINVAL;
    unsigned int value = 0;
    unsigned char* p = reinterpret_cast<unsigned char*>(&value);
    size_t n = sizeof(value);
    while (n > 0) {
        ssize_t got = ::getrandom(p, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno != ENOSYS)
                return errno;
            int result = readUrandom(p, n);
            if (result != 0)
                return result;
            break;
        }
        p += got;
        n -= size_t(got);
    }
    *pValue = value;
    return 0;
}
