#pragma once

#include "media/MediaUtil.h"

#include <QPixmap>
#include <QSize>

#include <cstdint>
#include <vector>

// Pictures of contacts and groups come from peers. The sidebar rows and the
// conversation's senders decode each at most once per picture and size, and
// only after the header's size was checked, so a picture claiming a huge size
// or one that does not decode costs no more than reading its header, and never
// stalls the lists or the paging.
namespace AvatarCache {

// Larger sides are not decoded.
constexpr int kMaxSide = kCardPictureBounds.maxSide;

// The JPEG bytes scaled to fit target: the longer side fills the target, the
// other follows the aspect ratio, truncated. With Qt::KeepAspectRatio (the
// rows) the scaling may then take a pixel off the longer side to keep the
// ratio exact; with Qt::IgnoreAspectRatio (the senders) the longer side stays
// full. A null pixmap when they do not decode or their size is out of bounds.
QPixmap fitted(const std::vector<uint8_t>& jpeg, QSize target, Qt::AspectRatioMode mode = Qt::KeepAspectRatio);

// Number of cached pictures, and emptying (tests).
int size();
void clear();

} // namespace AvatarCache
