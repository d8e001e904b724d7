#include "media/AvatarCache.h"

#include "media/MediaUtil.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QImage>

#include <list>
#include <string>
#include <unordered_map>

namespace {

constexpr size_t kCapacity = 4096;

struct Entry {
    std::string key;
    QPixmap pixmap;
};

struct Cache {
    std::list<Entry> order;
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
};

Cache& cache()
{
    static Cache c;
    return c;
}

QPixmap decode(const std::vector<uint8_t>& jpeg, QSize target, Qt::AspectRatioMode mode)
{
    QImage image;
    if (!decodeImageBounded(jpeg, "JPG", image, logged(kCardPictureBounds, "AvatarCache: picture")))
        return QPixmap();
    int w = target.width();
    int h = target.height();
    if (image.width() > image.height())
        h = int(float(h) * (float(image.height()) / float(image.width())));
    else
        w = int(float(w) * (float(image.width()) / float(image.height())));
    return QPixmap::fromImage(
        image.scaled(std::max(w, 1), std::max(h, 1), mode, Qt::SmoothTransformation));
}

} // namespace

QPixmap AvatarCache::fitted(const std::vector<uint8_t>& jpeg, QSize target, Qt::AspectRatioMode mode)
{
    if (jpeg.empty() || target.isEmpty())
        return QPixmap();
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(jpeg.data()), int(jpeg.size()));
    QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
    digest.append(QByteArray::number(target.width()) + 'x' + QByteArray::number(target.height()) +
                  '/' + QByteArray::number(int(mode)));
    std::string key(digest.constData(), size_t(digest.size()));
    Cache& c = cache();
    auto found = c.index.find(key);
    if (found != c.index.end()) {
        c.order.splice(c.order.begin(), c.order, found->second);
        return found->second->pixmap;
    }
    QPixmap pixmap = decode(jpeg, target, mode);
    // Failures are cached too: a bad picture is not decoded again on each fill.
    c.order.push_front(Entry{key, pixmap});
    c.index[key] = c.order.begin();
    if (c.order.size() > kCapacity) {
        c.index.erase(c.order.back().key);
        c.order.pop_back();
    }
    return pixmap;
}

int AvatarCache::size()
{
    return int(cache().order.size());
}

void AvatarCache::clear()
{
    cache().order.clear();
    cache().index.clear();
}
