#include "util/StringUtils.h"

#include <cmath>
#include <cstdio>
#include <locale>

std::string formatByteSize(int64_t size)
{
    if (size < 1000)
        return std::to_string(size) + " B";
    int e = int(std::log(double(size)) / std::log(1000.0));
    if (e > 6)
        e = 6;
    double value = double(size) / std::pow(1000.0, e);
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%.1f %cB", value, "kkMGTPE"[e]);
    return buf;
}

std::string toLowerCase(const std::string& s)
{
    std::locale loc;
    std::string out(s);
    for (char& c : out)
        c = std::tolower(c, loc);
    return out;
}

int compareNoCase(const std::string& a, const std::string& b)
{
    std::string la = toLowerCase(a);
    std::string lb = toLowerCase(b);
    size_t n = std::min(la.size(), lb.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(la[i]);
        unsigned char cb = static_cast<unsigned char>(lb[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    if (la.size() == lb.size())
        return 0;
    return la.size() < lb.size() ? -1 : 1;
}

std::string bytesToHex(const uint8_t* data, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[data[i] >> 4]);
        out.push_back(digits[data[i] & 0x0f]);
    }
    return out;
}

std::string bytesToHex(const std::vector<uint8_t>& bytes)
{
    return bytesToHex(bytes.data(), bytes.size());
}

namespace {
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

std::vector<uint8_t> hexToBytes(const std::string& text)
{
    std::vector<uint8_t> out(text.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = hexValue(text[2 * i]);
        int lo = hexValue(text[2 * i + 1]);
        out[i] = uint8_t(((hi < 0 ? 0 : hi) << 4) | (lo < 0 ? 0 : lo));
    }
    return out;
}

bool isHexText(const std::string& text)
{
    if (text.size() % 2 != 0)
        return false;
    for (char c : text)
        if (hexValue(c) < 0)
            return false;
    return true;
}
