#include "conversation/Emoticons.h"

#include <mutex>

namespace {

std::map<std::string, char32_t>& table()
{
    static std::map<std::string, char32_t> t;
    return t;
}

} // namespace

void fillEmoticonTable()
{
    static std::once_flag once;
    std::call_once(once, [] {
        table() = {
            {":)", 0x1F642}, {":-)", 0x1F642}, {":D", 0x1F600}, {":-D", 0x1F600}, {";)", 0x1F609},
            {";-)", 0x1F609}, {":(", 0x1F641}, {":-(", 0x1F641}, {":P", 0x1F61B}, {":-P", 0x1F61B},
            {":O", 0x1F62E}, {":-O", 0x1F62E}, {":'(", 0x1F622}, {"<3", 0x2764},
        };
    });
}

const std::map<std::string, char32_t>& emoticonTable()
{
    return table();
}
