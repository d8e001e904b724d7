#pragma once

#include <cstdint>
#include <string>

// A stable pair of colours for a name (UTF-8 bytes): light for backgrounds, dark
// for text, as 0xRRGGBB. The same name gives the same colours on every machine.
uint32_t getContactColor(const std::string& name, bool light);
