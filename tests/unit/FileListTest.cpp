/*
 * Checks how ParseFileList turns text into file and folder entries and records the numbers of
 * malformed file lines. It also checks that WriteFileList and ReadFileList round-trip a real tree,
 * and that IsSafeRelativeText rejects listed paths that could reach outside the folder.
 */
#include "launcher/work/FileList.h"
#include "FileListWriter.h"
#include "TreeHelpers.h"
#include "launcher/base/SafePath.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Flattens entries to "dir:" or "file:" plus the path, so one list comparison checks kind, order
// and path together.
QStringList paths(const std::vector<FileListEntry>& entries)
{
    QStringList out;
    for (const FileListEntry& e : entries)
        out.append((e.folder ? "dir:" : "file:") + e.path);
    return out;
}

TEST(FileList, SkipsMalformedFileLinesAndKeepsTheirNumbers)
{
    struct Case {
        const char* name;
        QByteArray text;
        QStringList expected;
        std::vector<int> malformed;
    };
    const Case cases[] = {
        {"three fields",
         "file 2015/03/21 10:00:00 5 a.txt\nfile 2015/03/21 10:00:00 b.txt\ndir later\nfile 2015/03/21 "
         "10:00:00 1 c\n",
         {"file:a.txt", "dir:later", "file:c"},
         {2}},
        {"quoted path keeps blanks",
         "file 2015/03/21 10:00:00 5 'Vessaria Online\\readme.txt'\n",
         {"file:Vessaria Online/readme.txt"},
         {}},
        {"dir takes the trimmed rest of the line", "dir   My Folder\\sub \t\r\n", {"dir:My Folder/sub"}, {}},
        {"empty lines and other types", "\n\r\n   \nrem file list\ndir x\n", {"dir:x"}, {}},
        {"two-part date", "dir a\nfile 2015/03 10:00:00 5 b\ndir c\n", {"dir:a", "dir:c"}, {2}},
        {"two-part time", "dir a\n\nfile 2015/03/21 10:00 5 b\ndir c\n", {"dir:a", "dir:c"}, {3}},
        {"type alone", "file\nfile \t\ndir d\n", {"dir:d"}, {1, 2}},
        {"last line without line end", "dir a\r\nfile 2015-03-21 10:00:00 5 b", {"dir:a", "file:b"}, {}},
    };
    for (const Case& c : cases) {
        const FileList list = ParseFileList(c.text);
        EXPECT_EQ(paths(list.entries), c.expected) << c.name;
        EXPECT_EQ(list.malformedLines, c.malformed) << c.name;
    }
}

TEST(FileList, FileFieldsAreUtcTimeAndLow32BitSize)
{
    const auto entries =
        ParseFileList("file 2015/03/21 14:03:09 5000000000 a\nfile 2015-03-21 14:03:09 7 b\n").entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].time, QDateTime(QDate(2015, 3, 21), QTime(14, 3, 9), Qt::UTC));
    EXPECT_EQ(entries[1].time, entries[0].time) << "'-' reads the same as '/'";
    // 5000000000 exceeds 32 bits; keeping the low 32 bits gives 5000000000 - 4294967296 =
    // 705032704.
    EXPECT_EQ(entries[0].size, 705032704u);
    EXPECT_EQ(entries[1].size, 7u);
}

TEST(FileList, LongLineIsReadInPiecesOf779)
{
    QByteArray line = "dir " + QByteArray(775, 'a');   // 779 bytes
    line += "dir second" + QByteArray(11, ' ') + "\n"; // 21 more bytes and the line end
    ASSERT_EQ(line.size(), 801);
    // The first 779 bytes are read as one line; the remaining 21 bytes form a second line whose
    // trailing blanks are trimmed, leaving "second".
    const auto entries = ParseFileList(line).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, QString(775, 'a'));
    EXPECT_EQ(entries[1].path, QStringLiteral("second"));
}

TEST(FileList, WriterOutputReadsBackToTheSameTree)
{
    QTemporaryDir dir;
    WriteTree(dir.filePath("client"),
              {{"bin/Game", "x"}, {"Vessaria Online/read me.txt", "hello"}, {"top.txt", ""}});
    const FileListResult written = WriteFileList(dir.filePath("client"), dir.filePath("filecheck.dat"));
    ASSERT_TRUE(written.ok) << written.error.toStdString();
    FileList list;
    ASSERT_TRUE(ReadFileList(dir.filePath("filecheck.dat"), list));
    const std::vector<FileListEntry>& entries = list.entries;
    // Folders come before files and each group is sorted by path; entries[2] is the "hello" file,
    // hence size 5.
    EXPECT_EQ(paths(entries),
              (QStringList{"dir:Vessaria Online", "dir:bin", "file:Vessaria Online/read me.txt",
                           "file:bin/Game", "file:top.txt"}));
    EXPECT_EQ(entries[2].size, 5u);
    EXPECT_FALSE(ReadFileList(dir.filePath("missing.dat"), list));
}

TEST(SafePath, ListedPathsMustStayBelowTheFolder)
{
    for (const char* path : {"a.txt", "Jrc\\JRD00001.JRC", "new/folder/file"})
        EXPECT_TRUE(IsSafeRelativeText(path)) << path;
    // Rejected here are parent steps, absolute or drive paths, a leading backslash or colon, the
    // empty path, and empty or "." components.
    for (const char* path :
         {"../outside.txt", "/etc/passwd", "a/../../x", "C:\\x", "\\x", ":/x", ":x", "", "a//b", "a/./b"})
        EXPECT_FALSE(IsSafeRelativeText(path)) << path;
}

} // namespace
