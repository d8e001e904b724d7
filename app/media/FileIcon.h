#pragma once

#include <QIcon>
#include <QString>

// The desktop's file-type icon for a path's extension, cached per extension.
QIcon fileIconForExtension(const QString& path);
