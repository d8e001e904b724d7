#include "media/FileIcon.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

QIcon fileIconForExtension(const QString& path)
{
    static QHash<QString, QIcon> cache;
    QString ext = QFileInfo(path).suffix().toLower();
    auto it = cache.constFind(ext);
    if (it != cache.constEnd())
        return *it;
    QMimeType mime = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileIconProvider::File);
    cache.insert(ext, icon);
    return icon;
}
