#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Human-readable size in decimal units: "999 B", "1.0 kB", "1.5 MB".
std::string formatByteSize(int64_t size);

std::string toLowerCase(const std::string& s);
// Three-way comparison of the lower-cased strings.
int compareNoCase(const std::string& a, const std::string& b);

std::string bytesToHex(const std::vector<uint8_t>& bytes);
std::string bytesToHex(const uint8_t* data, size_t n);
// Digit pairs to bytes; an odd last digit is ignored, a character that is not a
// hexadecimal digit counts as 0.
std::vector<uint8_t> hexToBytes(const std::string& text);
// True when the text is an even number of hexadecimal digits.
bool isHexText(const std::string& text);
