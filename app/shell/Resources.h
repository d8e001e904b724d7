#pragma once

// Registers the compiled-in resource tree (styles, fonts, images,
// translations). It lives in a static library, so nothing would pull it into
// the program otherwise. Safe to call more than once.
void initOrvResources();
