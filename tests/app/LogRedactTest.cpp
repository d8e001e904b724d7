#include "shell/LogRedact.h"

#include <gtest/gtest.h>

namespace {

TEST(LogRedact, JoinValuesAreCutEverythingElseStays)
{
    struct Case {
        QString url;
        QString logged;
    };
    const Case cases[] = {
        {"orv://x?join=0123456789", "orv://x?join=0123..."},
        {"orv://x?orv=bob*orv", "orv://x?orv=bob*orv"},
        {"orv://x?orv=bob*orv&join=abcdefghij", "orv://x?orv=bob*orv&join=abcd..."},
        {"orv://x?JOIN=abcdefghij#frag", "orv://x?JOIN=abcd...#frag"},
        {"orv://x?join=abc", "orv://x?join=..."},
        {"orv:?jo%69n=abcdefghij", "orv:?jo%69n=abcd..."},
        {"orv:?%6A%6F%69%6E=abcdefghij", "orv:?%6A%6F%69%6E=abcd..."},
        {"orv://x?join=", "orv://x?join="},
        {"orv://x?join=a1b2c3d4e5&join=f6g7h8i9", "orv://x?join=a1b2...&join=f6g7..."},
        {"orv://join/abc", "orv://join/abc"},
        {"not a url join=secretsecret", "not a url join=secretsecret"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogRedact::commandUrl(c.url), c.logged) << c.url.toStdString();
    EXPECT_EQ(LogRedact::token("0123456789"), "0123...");
    EXPECT_EQ(LogRedact::token("0123"), "...");
    EXPECT_EQ(LogRedact::token(""), "");
}

} // namespace
