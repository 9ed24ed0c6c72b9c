#pragma once
// The binary patch codec, the one header its users include: the engine that opens patch files, reads
// their information and applies them to a folder, telling a callback about every step (errors are the
// engine's own numbers, PatchError); and the builder that writes a patch between two folders. The file
// format and the coding steps behind both are the codec's own.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

namespace patchengine {

enum PatchError {
    PATCH_OK = 0,
    PATCH_OUT_OF_MEMORY = 2,
    PATCH_FILE_OPEN = 7,
    PATCH_INVALID_CONTEXT = 12,
    PATCH_CONTEXT_BUSY = 13,
    PATCH_PASSWORD_NEEDED = 15,
    PATCH_STOPPED = 17,
    PATCH_BAD_MAGIC = 20,
    PATCH_BAD_VERSION = 21,
    PATCH_CORRUPT = 22,      // truncated or inconsistent patch file
    PATCH_UNSAFE_PATH = 23,  // an entry would reach outside the target folder
    PATCH_OLD_MISMATCH = 24, // a file to change is not the one the patch was made from
    PATCH_WRITE_FAILED = 25,
    PATCH_NEW_MISMATCH = 26, // the decoded file does not have the expected content
    PATCH_DECODE_FAILED = 27,
    PATCH_BAD_ARGUMENT = 28,
    // A write failed because the disk (or the quota) is full. Every file is whole in its old or new state,
    // so the same patch applies again, from where it stopped, once there is room.
    PATCH_DISK_FULL = 29,
    // An apply asked to undo itself failed, and what it had changed could not all be put back (the failure
    // itself was told through NOTIFY_ERROR, and so was each file left changed).
    PATCH_NOT_UNDONE = 30,
};

// Apply's option (in both the mask and the value): a failed apply, a stopped one included, puts back every
// file and folder it had changed, so that the folder is as it was before the call. Each old file is kept
// under a second name until the apply ends; that costs no copy, but its room is freed only at the end.
constexpr uint32_t kOptionUndoOnFailure = 512;

// Notification ids given to the callback.
enum PatchNotify {
    NOTIFY_WARNING = 1,    // PatchMessage
    NOTIFY_ERROR = 2,      // PatchMessage
    NOTIFY_PROGRESS = 3,   // PatchProgress
    NOTIFY_FILE_BEGIN = 4, // const char16_t* file name
    NOTIFY_FILE_END = 5,   // nothing
    NOTIFY_INFO = 6,       // const char16_t*
    NOTIFY_COMMENT = 7,    // const char16_t*
    NOTIFY_NOTICE = 8,     // const char16_t*
    NOTIFY_INVALID_PATCH = 9,
    NOTIFY_PASSWORD = 10, // PatchPasswordRequest
    NOTIFY_BAD_PASSWORD = 11,
};

struct PatchMessage {
    const char16_t* message;
    const char16_t* detail;
};
// Both on a scale where 32,768 is the whole: the current file, and the whole patch.
struct PatchProgress {
    uint32_t file;
    uint32_t patch;
};
constexpr uint32_t kProgressScale = 32768;
struct PatchPasswordRequest {
    char* buffer; // 1,024 bytes
    uint32_t capacity;
};

// The answer 0 goes on. A non-zero answer to a progress or file notification stops the apply with
// PATCH_STOPPED, leaving every file finished so far in its new state and the current one untouched (or,
// with kOptionUndoOnFailure, every file as it was).
using PatchCallback = int (*)(int id, void* parameter, void* extra);

struct EngineContext;
struct FileSet;

struct PatchInformation {
    uint32_t structVersion; // callers preset 1
    uint32_t structSize;    // callers preset 20
    uint32_t fileEntryCount;
    uint32_t formatVersion;
    uint32_t flags;
};

int OpenFileSet(const QStringList& paths, int flags, FileSet** fileSet);
void FreeFileSet(FileSet* fileSet);
EngineContext* CreateContext();
void DestroyContext(EngineContext* context);
// mode 0: percent of the machine's physical memory, at most 1 GiB.
int SetMemoryBudget(EngineContext* context, int percent, int reserved, int mode);
uint64_t MemoryBudget(const EngineContext* context);
int ReadPatchInformation(EngineContext* context, FileSet* fileSet, PatchInformation* information,
                         uint32_t optionMask, uint32_t optionValue, PatchCallback callback, void* extra);
int ClosePatchInformation(EngineContext* context, PatchInformation* information, int flags,
                          PatchCallback callback, void* extra);
int Apply(EngineContext* context, FileSet* fileSet, const QString& targetFolder, int reserved1, int reserved2,
          int reserved3, uint32_t optionMask, uint32_t optionValue, PatchCallback callback, void* extra);

// Seconds of one step of an apply: of the clock, and of the processor for the applying thread (what is
// left of the clock's is waiting, for the disk or for a core).
struct StepTime {
    double wall = 0;
    double cpu = 0;
};
// Where the last Apply on a context spent its time: checking the files to change (read and SHA-256),
// reading the patch's data and the old files' windows, decoding, the x86 filter, the SHA-256 of the new
// files, writing them, and waiting for them to reach the disk.
struct ApplyTimes {
    StepTime check;
    StepTime read;
    StepTime decode;
    StepTime filter;
    StepTime digest;
    StepTime write;
    StepTime sync;
};
ApplyTimes LastApplyTimes(const EngineContext* context);

// The most room the file system must give while the patch is applied to a folder that holds the files it
// was made from: every added file, the growth of every changed file, and the largest temporary copy a
// changed file is written to before it takes the old one's place; each file counted in whole 4 KiB blocks.
// keepingOld: for an apply that can undo itself, whose old files hold their room until the end. None when
// the patch cannot be read.
std::optional<uint64_t> ApplyDiskBytes(const QString& patchFile, bool keepingOld = false);

} // namespace patchengine

// Builds a patch that turns the folder "old" into the folder "new": added, changed and removed files and
// folders. Changed files are delta-coded against the old file in segments: long runs found unchanged are
// copies of the old file, the rest is coded with zstd with the matching window of the old file as prefix
// (long-distance matching on), so applying never needs more memory than one window and one segment.
struct PatchBuildOptions {
    // zstd's level for every segment; automatic: chosen for each segment by how much of it is found whole
    // in the old file.
    static constexpr int kAutomaticLevel = 0;
    int level = kAutomaticLevel;
    uint64_t segmentLength = 8ull << 20;
    // Room on both sides of the region of the old file a segment came from (found by its blocks); a
    // segment shorter than this gets its own length.
    uint64_t referenceMargin = 2ull << 20;
    // A run of a changed file found exactly in the old one becomes a copy from this length on. Shorter runs
    // are coded with what surrounds them: zstd spends about a dozen bytes on each 128 KiB it finds whole,
    // and a copy splits the coded stretch around it in two (two records and a frame more).
    uint64_t copyLength = 256ull << 10;
    QString comment;
    QString notice;
    // Called after each file with (files done, files in all, path).
    std::function<void(int, int, const QString&)> progress;
};

struct PatchBuildResult {
    bool ok = false;
    QString error;
    int added = 0;
    int changed = 0;
    int removed = 0;
};

PatchBuildResult BuildPatch(const QString& oldFolder, const QString& newFolder, const QString& outFile,
                            const PatchBuildOptions& options);
