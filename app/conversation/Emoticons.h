#pragma once

#include <map>
#include <string>

// The process-wide emoticon table: emoticon text to picture code (the Unicode
// code point whose picture the conversation view shows). Filled once at
// start-up on the GUI thread, read-only afterwards.
void fillEmoticonTable();
const std::map<std::string, char32_t>& emoticonTable();
