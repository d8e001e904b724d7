#include "media/FileIcon.h"

#include "media/MediaUtil.h"

QIcon fileIconForExtension(const QString& path)
{
    // The transfer list shows the same per-extension picture as the
    // conversation, from the same cache.
    const QPixmap* pixmap = fileIconForExtension(path.toStdString());
    return pixmap ? QIcon(*pixmap) : QIcon();
}
