#include "TempDir.h"
#include "TransferTestSupport.h"

#include "transfer/TransferFileName.h"

#include <gtest/gtest.h>

using namespace transfertest;

// The name of a received file is the sender's: only its last component counts.
TEST(TransferFileName, OnlyTheBaseNameOfASendersNameIsUsed)
{
    struct {
        const char* given;
        const char* used;
    } cases[] = {
        {"photo.jpg", "photo.jpg"},
        {"../../etc/passwd", "passwd"},
        {"/absolute/path/x.txt", "x.txt"},
        {"..\\..\\windows\\evil.exe", "evil.exe"},
        {"dir/", "file"},
        {"..", "file"},
        {".", "file"},
        {"", "file"},
        {"a\nb\x01.txt", "ab.txt"},
        {"  spaced name.doc ", "spaced name.doc"},
    };
    for (auto& c : cases)
        EXPECT_EQ(TransferFileName::safeBaseName(c.given), c.used) << c.given;
}

TEST(TransferFileName, DestinationStaysInTheFolderAndNeverReplacesAFile)
{
    TempDir dir;
    std::string folder = dir.path() + "/Files";
    EXPECT_EQ(TransferFileName::safeDestination(folder + "/" + "../../x.bin", "../../x.bin"), folder + "/x.bin");
    EXPECT_EQ(TransferFileName::safeDestination(dir.file("report.pdf"), "report.pdf"), dir.file("report.pdf"));

    writeFile(dir.file("report.pdf"), {1});
    writeFile(dir.file("report (1).pdf"), {2});
    EXPECT_EQ(TransferFileName::safeDestination(dir.file("report.pdf"), "report.pdf"), dir.file("report (2).pdf"));
    writeFile(dir.file("noext"), {3});
    EXPECT_EQ(TransferFileName::uniquePath(dir.path(), "noext"), dir.file("noext (1)"));
    writeFile(dir.file(".hidden"), {3});
    EXPECT_EQ(TransferFileName::uniquePath(dir.path(), ".hidden"), dir.file(".hidden (1)"));
}

TEST(TransferFileName, MoveIntoPlaceTakesTheNextFreeName)
{
    TempDir dir;
    writeFile(dir.file("a.transfer"), {9, 9});
    writeFile(dir.file("a.txt"), {1});
    std::string destination = dir.file("a.txt");
    std::string error;
    ASSERT_TRUE(TransferFileName::moveIntoPlace(dir.file("a.transfer"), destination, error)) << error;
    EXPECT_EQ(destination, dir.file("a (1).txt"));
    EXPECT_EQ(readFile(dir.file("a.txt")), std::vector<uint8_t>{1});
    EXPECT_EQ(readFile(destination), (std::vector<uint8_t>{9, 9}));
    EXPECT_FALSE(fileExists(dir.file("a.transfer")));

    // A move that cannot happen keeps the source.
    writeFile(dir.file("b.transfer"), {7});
    destination = dir.file("missing-folder/b.txt");
    EXPECT_FALSE(TransferFileName::moveIntoPlace(dir.file("b.transfer"), destination, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fileExists(dir.file("b.transfer")));
}
