// Every step of ConfinedFolder against a folder with links planted in it: one to a folder outside and
// one to a file outside. No step may change anything outside; a refused step names the link.
#include "platform/ConfinedFolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using platform::ConfinedFolder;

// Every entry below a folder with its bytes (a link as "-> target", a folder as "/"), not following links.
std::map<QString, QByteArray> Snapshot(const QString& root)
{
    // Maps each path, relative to root, to its bytes or to a marker, so two snapshots compare with
    // ==.
    std::map<QString, QByteArray> tree;
    // Hidden and System are included so that links and dot-files are listed too; without
    // FollowSymlinks the iterator does not descend through a linked folder.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString name = QDir(root).relativeFilePath(info.filePath());
        // The link test has to come before isDir, because QFileInfo::isDir follows a link to a
        // folder and would record it as "/".
        if (info.isSymLink())
            tree[name] = "-> " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            tree[name] = "/";
        else {
            QFile file(info.filePath());
            tree[name] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
        }
    }
    return tree;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, so paths like game/data/real.txt can be written into an
    // empty temporary folder.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write also counts as failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class ConfinedFolderTest : public ::testing::Test {
protected:
    void SetUp() override { plant(); }
    // Plants game/data/real.txt inside, outside/secret.txt outside, a link game/linkedFolder to
    // the outside folder and a link game/data/linkedFile to the outside file, then records the
    // outside tree as `before`.
    void plant()
    {
        ASSERT_TRUE(Write(game() + "/data/real.txt", "inside"));
        ASSERT_TRUE(Write(outside.filePath("secret.txt"), "outside"));
        // QFile::link fails if the name already exists, so the game folder has to be removed
        // before planting again.
        ASSERT_TRUE(QFile::link(outside.path(), game() + "/linkedFolder"));
        ASSERT_TRUE(QFile::link(outside.filePath("secret.txt"), game() + "/data/linkedFile"));
        before = Snapshot(outside.path());
    }
    QString game() const { return work.filePath("game"); }

    QTemporaryDir work;
    QTemporaryDir outside;
    std::map<QString, QByteArray> before;
};

// A step on a path, and whether it may succeed: true when it does something inside (a link in a file's
// own place is replaced or removed itself, never followed).
struct Step {
    // Label used in failure messages.
    const char* name;
    // Runs the step on the folder and fills the Failure when it refuses.
    std::function<bool(const ConfinedFolder&, ConfinedFolder::Failure&)> run;
    // Whether the step is expected to return true.
    bool succeeds;
    // Empty for steps that succeed, because then no link is reported.
    const char* link; // the link a refusal names
};

// Writes through a descriptor a step opened (a read-only one refuses), so that a step that reached
// outside would show in the snapshot.
bool Used(int fd)
{
    // A negative descriptor means the step refused to open the path.
    if (fd < 0)
        return false;
    // The write result is ignored, because on a read-only descriptor it fails; either way the
    // snapshot shows whether anything outside changed.
    [[maybe_unused]] const ssize_t written = ::write(fd, "changed", 7);
    ::close(fd);
    // Any opened descriptor counts as the step having succeeded.
    return true;
}

TEST_F(ConfinedFolderTest, NoStepReachesOutsideThroughAPlantedLink)
{
    const Step steps[] = {
        {"write below a linked folder",
         [](auto& f, auto& why) { return Used(f.openForWriting("linkedFolder/secret.txt", &why)); }, false,
         "linkedFolder"},
        {"write deeper below a linked folder",
         [](auto& f, auto& why) { return Used(f.openForWriting("linkedFolder/new/file.txt", &why)); }, false,
         "linkedFolder"},
        {"write a linked file",
         [](auto& f, auto& why) { return Used(f.openForWriting("data/linkedFile", &why)); }, false,
         "data/linkedFile"},
        {"write a linked file, keeping its bytes",
         [](auto& f, auto& why) {
             // Keep asks for the file's existing bytes to be kept, which is still refused for a
             // link in the file's own place.
             return Used(f.openForWriting("data/linkedFile", &why, ConfinedFolder::Existing::Keep));
         },
         false, "data/linkedFile"},
        {"read below a linked folder",
         [](auto& f, auto& why) { return Used(f.openForReading("linkedFolder/secret.txt", &why)); }, false,
         "linkedFolder"},
        {"make a folder below a linked folder",
         [](auto& f, auto& why) { return f.makeFolders("linkedFolder/sub", &why); }, false, "linkedFolder"},
        {"replace a file below a linked folder",
         [](auto& f, auto& why) { return f.replaceFile("linkedFolder/secret.txt", "new", &why); }, false,
         "linkedFolder"},
        {"rename into a linked folder",
         [](auto& f, auto& why) { return f.rename("data/real.txt", "linkedFolder/real.txt", &why); }, false,
         "linkedFolder"},
        {"link into a linked folder",
         [](auto& f, auto& why) { return f.link("data/real.txt", "linkedFolder/real.txt", &why); }, false,
         "linkedFolder"},
        {"remove below a linked folder",
         [](auto& f, auto& why) { return f.removeFile("linkedFolder/secret.txt", &why); }, false,
         "linkedFolder"},
        {"remove a linked folder as a folder",
         [](auto& f, auto& why) { return f.removeEmptyFolder("linkedFolder", &why); }, false, "linkedFolder"},
        // The file's own place: the link goes, its target stays.
        {"replace a linked file",
         [](auto& f, auto& why) { return f.replaceFile("data/linkedFile", "new", &why); }, true, ""},
        {"rename onto a linked file",
         [](auto& f, auto& why) { return f.rename("data/real.txt", "data/linkedFile", &why); }, true, ""},
        {"remove a linked file", [](auto& f, auto& why) { return f.removeFile("data/linkedFile", &why); },
         true, ""},
    };
    for (const Step& step : steps) {
        // Each step starts from a freshly planted tree, because successful steps remove or replace
        // data/linkedFile.
        QDir(game()).removeRecursively();
        plant();
        const ConfinedFolder folder(game());
        ASSERT_TRUE(folder.isOpen());
        ConfinedFolder::Failure why;
        EXPECT_EQ(step.run(folder, why), step.succeeds) << step.name;
        // Compares the outside folder, which no step may change, whether it succeeds or fails.
        EXPECT_EQ(Snapshot(outside.path()), before) << step.name << ": something outside changed";
        // A refusal names the link it met, relative to the game folder; a success leaves the field
        // empty.
        EXPECT_EQ(why.link, QString::fromLatin1(step.link)) << step.name;
        if (!step.succeeds) {
            // reason() builds the message for the given path, and a refusal because of a link must
            // mention the symbolic link.
            EXPECT_TRUE(why.reason("x").contains("symbolic link"))
                << step.name << ": " << why.reason("x").toStdString();
        }
        if (step.succeeds) {
            // A successful step leaves no link at data/linkedFile: the link was replaced, renamed
            // over or removed.
            EXPECT_FALSE(QFileInfo(game() + "/data/linkedFile").isSymLink()) << step.name << ": link left";
        }
    }
}

TEST_F(ConfinedFolderTest, PathsAreWalkedInsideOnly)
{
    const ConfinedFolder folder(game());
    struct Case {
        const char* path;
        const char* link; // linkOnTheWay
        bool readable;
    };
    // Backslashes are accepted as separators; "..", absolute paths, doubled slashes and the empty
    // path are refused, and none of them report a link.
    const Case cases[] = {
        {"data/real.txt", "", true},
        {"data\\real.txt", "", true},
        {"data/missing/file", "", false},
        {"linkedFolder", "linkedFolder", false},
        {"linkedFolder/secret.txt", "linkedFolder", false},
        {"data/linkedFile", "data/linkedFile", false},
        {"../game/data/real.txt", "", false},
        {"data/../data/real.txt", "", false},
        {"/etc/passwd", "", false},
        {"data//real.txt", "", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        // linkOnTheWay gives the first link met along the path, including a link as the path's
        // last part.
        EXPECT_EQ(folder.linkOnTheWay(c.path), QString::fromLatin1(c.link)) << c.path;
        ConfinedFolder::Failure why;
        const int fd = folder.openForReading(c.path, &why);
        EXPECT_EQ(fd >= 0, c.readable) << c.path;
        // Only opened descriptors are closed, because a refusal returns a negative number.
        if (fd >= 0)
            ::close(fd);
    }
    // New files get their folders; a file written whole replaces what had its name.
    ConfinedFolder::Failure why;
    // replaceFile creates the missing folders new/deep on its way.
    ASSERT_TRUE(folder.replaceFile("new/deep/version.dat", "3", &why)) << why.reason("").toStdString();
    // Replacing an existing file succeeds too; the read below sees only the second content.
    ASSERT_TRUE(folder.replaceFile("new/deep/version.dat", "4", &why));
    QFile written(game() + "/new/deep/version.dat");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "4");
    // Only version.dat is in the folder, so whatever replaceFile wrote along the way is gone.
    EXPECT_EQ(folder.fileNames("new/deep"), QStringList{"version.dat"}) << "no temporary file left";
    // makeFolders succeeds on folders that already exist.
    EXPECT_TRUE(folder.makeFolders("new/deep"));
    EXPECT_FALSE(folder.removeEmptyFolder("new/deep", &why));
    // Refusing a non-empty folder reports ENOTEMPTY, and reason() turns this into "not empty".
    EXPECT_EQ(why.error, ENOTEMPTY);
    EXPECT_TRUE(why.reason("new/deep").contains("not empty")) << why.reason("new/deep").toStdString();
}

} // namespace
