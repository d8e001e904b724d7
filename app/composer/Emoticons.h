#pragma once

#include <QString>

#include <map>
#include <string>
#include <vector>

class QImage;

// Group key (a glyph's UTF-8 bytes without the last one) to the group's glyphs
// and their picture codes (lower-case hexadecimal code points).
using EmoticonGroup = std::map<QString, QString>;
using EmoticonTable = std::map<std::string, EmoticonGroup>;

const EmoticonTable& emoticonTable();
// Fills the table once; later calls do nothing. Called at start-up before any
// conversation item or composer exists.
void fillEmoticonTable();
bool isEmoticonTableFilled();

// The emoticon characters of an HTML text as inline 24 x 24 pictures. Only text
// outside tags is touched, so a glyph inside a link's address stays as it is.
// With maxPictures 0 or more, glyphs after that many pictures stay text.
QString emoticonMarkup(const QString& text, int maxPictures = -1);
// Loads the picture of one glyph; false (image untouched) when the glyph is no
// entry or its picture does not load.
bool emoticonImage(const QString& glyph, QImage& image);

// The glyphs the chooser offers, in order, as UTF-8 texts.
const std::vector<std::string>& emoticonChooserGlyphs();
