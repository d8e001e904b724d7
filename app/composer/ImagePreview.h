#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// A JPEG preview of a picture file, as scaleImageToJpeg makes it, but decoded
// at about the preview's size rather than whole: a camera picture must not
// cost its full size in memory and time on the GUI thread. False, with out
// untouched, when the file is no picture, claims an absurd size or does not
// decode.
bool imageFilePreviewJpeg(const QString& path, int width, int height, int quality, bool crop,
                          std::vector<uint8_t>& out);
