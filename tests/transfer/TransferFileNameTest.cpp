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
        // Bidirectional controls: U+202E shows "fdp.exe" as "exe.pdf".
        {"invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoicefdp.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD"
         "a.txt",
         "a.txt"},
        {"b\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9.txt", "b.txt"},
        {"c\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C.txt", "c.txt"},
        // A control split by other dropped bytes is still a control once they go.
        {"x\xE2\x81\x01\xA6.exe", "x.exe"},
        {"y\xE2\x80\xE2\x80\xAE\xAE"
         "fdp.exe",
         "yfdp.exe"},
        // Neighbours of the controls are letters and stay.
        {"\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xD8\x9B.txt", "\xE2\x80\x90\xE2\x80\xAF\xE2\x81\xA5\xD8\x9B.txt"},
    };
    for (auto& c : cases)
        EXPECT_EQ(TransferFileName::safeBaseName(c.given), c.used) << c.given;
    // Shortened where spaces stood inside: the name does not end in them.
    EXPECT_EQ(TransferFileName::safeBaseName(".abc" + std::string(300, ' ') + "d"), ".abc");
}

TEST(TransferFileName, DestinationStaysInTheFolderAndNeverReplacesAFile)
{
    TempDir dir;
    std::string folder = dir.path() + "/Files";
    EXPECT_EQ(TransferFileName::safeDestination(folder + "/x.bin", "../../x.bin"), folder + "/x.bin");
    // A sender's name that repeats the end of the folder chooses nothing.
    EXPECT_EQ(TransferFileName::safeDestination(folder + "/.profile", "Files/.profile"), folder + "/.profile");
    EXPECT_EQ(TransferFileName::safeDestination(dir.file("report.pdf"), "report.pdf"), dir.file("report.pdf"));
    // A caller that joins the sender's whole name to its folder: whatever
    // folders that name holds, the file stays in the caller's folder.
    struct {
        const char* name;
        const char* used;
    } joined[] = {
        {"../../x.txt", "x.txt"},
        {"sub/../../../escape4.txt", "escape4.txt"},
        {"a/../../b/../../c.txt", "c.txt"},
        {"..", "file"},
    };
    for (auto& c : joined)
        EXPECT_EQ(TransferFileName::safeDestination(folder + "/" + c.name, c.name), folder + "/" + c.used) << c.name;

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

namespace {
bool validUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}
} // namespace

// A name over the file system's 255 bytes is shortened: the extension stays,
// the stem gives way, and the end is still whole UTF-8; the " (n)" of a name
// taken already fits as well, and the file can really be made.
TEST(TransferFileName, LongNamesAreShortenedToFit)
{
    TempDir dir;
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    std::string euros;
    for (int i = 0; i < 100; ++i)
        euros += euro;
    struct {
        std::string given;
        std::string ending; // what the result ends with
    } cases[] = {
        {std::string(300, 'a') + ".pdf", ".pdf"},
        {euros + ".txt", ".txt"},
        {"x" + euros + ".jpeg", ".jpeg"},
        {"xy" + euros, euro},
        {std::string(300, 'b'), "b"},
        {"dir/" + std::string(256, 'c') + ".tar.gz", ".gz"},
        {"short." + std::string(300, 'e'), "e"}, // no room for the extension
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.given.size());
        std::string base = TransferFileName::safeBaseName(c.given);
        EXPECT_LE(base.size(), 255u);
        EXPECT_GE(base.size(), 250u);
        EXPECT_TRUE(validUtf8(base));
        EXPECT_EQ(base.substr(base.size() - c.ending.size()), c.ending);

        std::string first = TransferFileName::uniquePath(dir.path(), base);
        EXPECT_EQ(first, dir.file(base));
        writeFile(first, {1});
        ASSERT_TRUE(fileExists(first));
        std::string second = TransferFileName::uniquePath(dir.path(), base);
        std::string name = second.substr(dir.path().size() + 1);
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(validUtf8(name));
        EXPECT_NE(name.find(" (1)"), std::string::npos);
        writeFile(second, {2});
        EXPECT_TRUE(fileExists(second));
    }
    std::string shortName = TransferFileName::safeBaseName("plain.txt");
    EXPECT_EQ(shortName, "plain.txt");
}
