#pragma once

#include <QIcon>
#include <QString>

// The file-type icon for a path's extension: the 48 x 48 picture of
// fileIconForExtension(std::string), cached there. GUI thread only.
QIcon fileIconForExtension(const QString& path);
