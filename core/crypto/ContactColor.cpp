#include "crypto/ContactColor.h"

#include "crypto/Md5.h"

namespace {
constexpr uint32_t kLight[24] = {0xEEEDFF, 0xEDF6FF, 0xBADDF2, 0xC6DFFD, 0xD9E4EE, 0xD3E9F6, 0xEDFDFF, 0xEDF6FF,
                                 0xC3F2F1, 0xEDFFFF, 0xD5F0EA, 0xEDFFF5, 0xEDFFF0, 0xE5FFF0, 0xE9ECD0, 0xDCE7BB,
                                 0xEFFFED, 0xFAFFED, 0xF1EFCB, 0xFFF7D6, 0xF0E0C5, 0xFFF9ED, 0xFFF0ED, 0xF2E8D9};
constexpr uint32_t kDark[24] = {0x494C96, 0x3D74EB, 0x3A799F, 0x6D99CD, 0x3F89C9, 0x1093DE, 0x1496C0, 0x348DAA,
                                0x1F9C9C, 0x3ABFBF, 0x439D89, 0x27A81E, 0x43BF3A, 0x36C973, 0x939A5B, 0x7F963F,
                                0x95A608, 0xB1BF3A, 0xA39B06, 0xB87B19, 0xD6921D, 0xDBA348, 0xBF3A62, 0xB81F4D};
} // namespace

uint32_t getContactColor(const std::string& name, bool light)
{
    uint8_t digest[16];
    Md5::digest(name.data(), name.size(), digest);
    const int index = digest[0] % 24;
    return light ? kLight[index] : kDark[index];
}
