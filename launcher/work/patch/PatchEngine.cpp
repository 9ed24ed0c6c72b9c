/*
 * Applies patches through a C-style interface: a caller creates a context, opens a file set, then
 * reads patch information or applies the patch to a target folder. Every entry point that takes a
 * context goes through ContextCall, so one context serves one call at a time. Apply reads the
 * catalogue from the set's first file, refuses password-protected patches, and hands the rest to
 * Applier. Applier checks that every entry path stays inside the target, then creates or deletes
 * folders and files. It rebuilds each changed file by decoding zstd segments against ranges of the
 * old file, writing a temporary file and renaming it into place once its SHA-256 matches. Messages
 * and progress go to the optional callback, and a nonzero reply to a file or progress notice stops
 * the run.
 */
#include "launcher/work/patch/PatchEngine.h"

#include "launcher/work/Digest.h"
#include "launcher/work/SafePath.h"
#include "launcher/work/patch/PatchFormat.h"
#include "platform/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <zstd.h>

namespace patchengine {

struct EngineContext {
    // Marker that ContextCall requires; the destructor clears it, so a context being torn down no
    // longer carries it.
    static constexpr uint32_t kAlive = 0x56535045;
    uint32_t alive = kAlive;
    std::atomic<bool> busy{false};
    // Largest sum of reference, data and decoded lengths one segment may need: 256 MiB until
    // SetMemoryBudget changes it.
    uint64_t budget = 256ull << 20;
    // May be null when zstd cannot allocate; CreateContext then discards the whole context.
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ~EngineContext()
    {
        alive = 0;
        ZSTD_freeDCtx(dctx);
    }
};

struct FileSet {
    QStringList paths;
};

namespace {

using patchfmt::Catalogue;
using patchfmt::Entry;
using patchfmt::Operation;
using patchfmt::Segment;

// Marks a context busy for one call; a second concurrent call is refused.
class ContextCall {
public:
    explicit ContextCall(EngineContext* context) : m_context(context)
    {
        // Refusal order: an invalid context is reported before a busy one, and only a valid
        // context has its flag touched.
        if (context == nullptr || context->alive != EngineContext::kAlive || context->dctx == nullptr)
            m_error = PATCH_INVALID_CONTEXT;
        else if (context->busy.exchange(true))
            m_error = PATCH_CONTEXT_BUSY;
    }
    // Only the call that set the flag clears it; a refused call must not free a context another
    // call is using.
    ~ContextCall()
    {
        if (m_error == PATCH_OK)
            m_context->busy = false;
    }
    int error() const { return m_error; }

private:
    EngineContext* m_context;
    int m_error = PATCH_OK;
};

int notify(PatchCallback callback, int id, void* parameter, void* extra)
{
    // A missing callback counts as answering 0, which means carry on.
    return callback != nullptr ? callback(id, parameter, extra) : 0;
}

void notifyText(PatchCallback callback, int id, const QString& text, void* extra)
{
    // Empty texts are not sent; the UTF-16 pointer is valid only during the callback.
    if (!text.isEmpty())
        notify(callback, id, const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16())), extra);
}

// Only the set's first path is read. On success `file` stays open, because Applier later reads
// segment data from the same handle.
int readCatalogue(FileSet* fileSet, QFile& file, Catalogue& catalogue, PatchCallback callback, void* extra)
{
    if (fileSet == nullptr || fileSet->paths.isEmpty())
        return PATCH_BAD_ARGUMENT;
    file.setFileName(fileSet->paths.front());
    if (!file.open(QIODevice::ReadOnly))
        return PATCH_FILE_OPEN;
    const int error = patchfmt::ReadCatalogue(file, catalogue);
    if (error != patchfmt::READ_OK) {
        // The caller hears of a malformed catalogue before the read error is returned.
        notify(callback, NOTIFY_INVALID_PATCH, nullptr, extra);
        return error;
    }
    notifyText(callback, NOTIFY_COMMENT, catalogue.comment, extra);
    notifyText(callback, NOTIFY_NOTICE, catalogue.notice, extra);
    return PATCH_OK;
}

bool isFileEntry(const Entry& entry)
{
    // Every operation other than the two folder ones works on a file, so new file operations count
    // as file entries automatically.
    return entry.operation != Operation::CreateFolder && entry.operation != Operation::DeleteFolder;
}

// Applies the entries of one catalogue below one folder.
class Applier {
public:
    Applier(EngineContext& context, QFile& patch, const Catalogue& catalogue, const QString& target,
            PatchCallback callback, void* extra)
        : m_context(context), m_patch(patch), m_catalogue(catalogue), m_callback(callback), m_extra(extra),
          m_target(QFileInfo(target).canonicalFilePath())
    {
    }

    int run()
    {
        if (m_target.isEmpty() || !QFileInfo(m_target).isDir())
            return fail(PATCH_FILE_OPEN, QStringLiteral("target folder"), m_target);
        // All paths are checked before any change, so one escaping entry aborts the patch with the
        // folder untouched.
        for (const Entry& entry : m_catalogue.entries) {
            if (!StaysInsideFolder(m_target, entry.path))
                return fail(PATCH_UNSAFE_PATH, QStringLiteral("path leaves the target folder"), entry.path);
        }
        for (const Entry& entry : m_catalogue.entries) {
            // Entries run in catalogue order and the first failure stops the run, leaving earlier
            // entries applied.
            const int result = isFileEntry(entry) ? applyFileEntry(entry) : applyFolderEntry(entry);
            if (result != PATCH_OK)
                return result;
        }
        return PATCH_OK;
    }

private:
    QString pathOf(const QString& relative) const { return m_target + QLatin1Char('/') + relative; }

    // The message and detail pointers live only until this returns; the callback must copy them.
    int fail(int code, const QString& message, const QString& detail)
    {
        PatchMessage text{reinterpret_cast<const char16_t*>(message.utf16()),
                          reinterpret_cast<const char16_t*>(detail.utf16())};
        notify(m_callback, NOTIFY_ERROR, &text, m_extra);
        return code;
    }

    int applyFolderEntry(const Entry& entry)
    {
        const QString path = pathOf(entry.path);
        if (entry.operation == Operation::CreateFolder) {
            if (!QDir().mkpath(path))
                return fail(PATCH_WRITE_FAILED, QStringLiteral("cannot create folder"), entry.path);
            return PATCH_OK;
        }
        // A folder that still holds files the patch does not know stays.
        if (QFileInfo(path).isDir() && !QDir().rmdir(path)) {
            const QString message = QStringLiteral("folder not empty, kept");
            PatchMessage text{reinterpret_cast<const char16_t*>(message.utf16()),
                              reinterpret_cast<const char16_t*>(entry.path.utf16())};
            notify(m_callback, NOTIFY_WARNING, &text, m_extra);
        }
        return PATCH_OK;
    }

    int applyFileEntry(const Entry& entry)
    {
        QString name = entry.path;
        // The file name is sent before any work on it; a nonzero reply stops before the file is
        // changed.
        if (notify(m_callback, NOTIFY_FILE_BEGIN,
                   const_cast<char16_t*>(reinterpret_cast<const char16_t*>(name.utf16())), m_extra) != 0)
            return PATCH_STOPPED;
        const QString path = pathOf(entry.path);
        int result = PATCH_OK;
        if (entry.operation == Operation::DeleteFile) {
            // A file that is already gone counts as deleted.
            if (QFileInfo(path).isFile() && !QFile::remove(path))
                result = fail(PATCH_WRITE_FAILED, QStringLiteral("cannot delete"), entry.path);
        } else if (!alreadyNew(entry, path)) {
            result = writeNewContent(entry, path);
        } else {
            // Skipped files still add their size, so overall progress reaches the catalogue total
            // on a resumed run.
            m_doneBytes += entry.newState.size;
        }
        if (result != PATCH_OK)
            return result;
        if (notify(m_callback, NOTIFY_FILE_END, nullptr, m_extra) != 0)
            return PATCH_STOPPED;
        return PATCH_OK;
    }

    static bool hasState(const QString& path, const patchfmt::FileState& state)
    {
        const QFileInfo info(path);
        // The size test comes first, so a file of the wrong length is never hashed.
        if (!info.isFile() || static_cast<uint64_t>(info.size()) != state.size)
            return false;
        return Digest::ofFile(Digest::Algorithm::Sha256, path) == state.sha256;
    }

    // A file already in its new state was finished by an earlier, interrupted run.
    static bool alreadyNew(const Entry& entry, const QString& path) { return hasState(path, entry.newState); }

    int writeNewContent(const Entry& entry, const QString& path)
    {
        // Without an old state the entry creates a file, and whatever is at the path gets
        // overwritten.
        if (entry.hasOldState()) {
            if (!QFileInfo(path).isFile())
                return fail(PATCH_FILE_OPEN, QStringLiteral("file to change is missing"), entry.path);
            if (!hasState(path, entry.oldState))
                return fail(PATCH_OLD_MISMATCH, QStringLiteral("file differs from the patched version"),
                            entry.path);
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            return fail(PATCH_WRITE_FAILED, QStringLiteral("cannot create folder"), entry.path);
        QFile old(path);
        if (entry.hasOldState() && !old.open(QIODevice::ReadOnly))
            return fail(PATCH_FILE_OPEN, QStringLiteral("cannot open"), entry.path);
        // The new content goes to a neighbouring file, so an interrupted write never leaves a
        // half-written target under its real name.
        const QString tempPath = path + QStringLiteral(".vsp-part");
        QFile temp(tempPath);
        if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(PATCH_WRITE_FAILED, QStringLiteral("cannot create"), tempPath);
        const int result = decodeInto(entry, old, temp);
        if (result != PATCH_OK) {
            temp.close();
            QFile::remove(tempPath);
            return result;
        }
        // flush then fsync puts the bytes on disk before the rename makes them visible under the
        // real name.
        temp.flush();
        ::fsync(temp.handle());
        temp.close();
        // A changed program stays a program.
        if (entry.hasOldState())
            QFile::setPermissions(tempPath, QFile::permissions(path));
        // rename in the same folder swaps the file in one step: readers see either the old file or
        // the complete new one.
        if (::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(path).constData()) != 0) {
            QFile::remove(tempPath);
            return fail(PATCH_WRITE_FAILED, QStringLiteral("cannot replace"), entry.path);
        }
        return PATCH_OK;
    }

    int decodeInto(const Entry& entry, QFile& old, QFile& out)
    {
        Digest digest(Digest::Algorithm::Sha256);
        uint64_t fileDone = 0;
        for (const Segment& segment : entry.segments) {
            // Example: with the default 256 MiB budget, a segment needing 100 MiB reference, 150
            // MiB new and 10 MiB data (260 MiB) is refused.
            if (segment.referenceLength + segment.newLength + segment.dataLength > m_context.budget)
                return fail(PATCH_OUT_OF_MEMORY, QStringLiteral("segment above the memory budget"),
                            entry.path);
            // The three buffers are kept between segments and files: fresh ones would fault in every page.
            if (segment.referenceLength > 0 &&
                !readAt(old, segment.referenceOffset, segment.referenceLength, m_reference))
                return fail(PATCH_FILE_OPEN, QStringLiteral("cannot read"), entry.path);
            // Segment data is read from the patch file that readCatalogue left open.
            if (!readAt(m_patch, segment.dataOffset, segment.dataLength, m_data))
                return fail(PATCH_CORRUPT, QStringLiteral("patch data cut short"), entry.path);
            // The output buffer is sized exactly, so decoding must fill it completely to pass the
            // check below.
            m_decoded.resize(static_cast<qsizetype>(segment.newLength));
            // Resetting the session and parameters drops the previous segment's prefix, so each
            // segment decodes only against its own reference.
            ZSTD_DCtx_reset(m_context.dctx, ZSTD_reset_session_and_parameters);
            if (segment.referenceLength > 0)
                ZSTD_DCtx_refPrefix(m_context.dctx, m_reference.constData(),
                                    static_cast<size_t>(segment.referenceLength));
            const size_t n =
                ZSTD_decompressDCtx(m_context.dctx, m_decoded.data(), static_cast<size_t>(m_decoded.size()),
                                    m_data.constData(), static_cast<size_t>(segment.dataLength));
            // A frame that decodes to fewer bytes than the catalogue promises counts as a failure
            // too.
            if (ZSTD_isError(n) || n != segment.newLength)
                return fail(PATCH_DECODE_FAILED, QStringLiteral("cannot decode"), entry.path);
            const QByteArray& decoded = m_decoded;
            digest.update(decoded.constData(), static_cast<size_t>(decoded.size()));
            if (out.write(decoded) != decoded.size())
                return fail(PATCH_WRITE_FAILED, QStringLiteral("cannot write"), entry.path);
            fileDone += segment.newLength;
            m_doneBytes += segment.newLength;
            if (reportProgress(fileDone, entry.newState.size) != 0)
                return PATCH_STOPPED;
        }
        // The hash covers every decoded segment in order and is compared once, after the last
        // segment is written.
        if (digest.finish() != entry.newState.sha256)
            return fail(PATCH_NEW_MISMATCH, QStringLiteral("decoded file differs from the new version"),
                        entry.path);
        return PATCH_OK;
    }

    static bool readAt(QFile& file, uint64_t offset, uint64_t length, QByteArray& buffer)
    {
        // Buffers only grow; the caller uses just the first `length` bytes, and later segments
        // reuse the memory.
        if (static_cast<uint64_t>(buffer.size()) < length)
            buffer.resize(static_cast<qsizetype>(length));
        // Fails on a short read as well as on a seek failure.
        return file.seek(static_cast<qint64>(offset)) &&
               file.read(buffer.data(), static_cast<qint64>(length)) == static_cast<qint64>(length);
    }

    int reportProgress(uint64_t fileDone, uint64_t fileTotal)
    {
        const auto scale = [](uint64_t done, uint64_t total) {
            // Scales done/total to kProgressScale; for example 50 of 200 bytes gives a quarter of
            // the scale, and a total of 0 gives the full scale.
            return total == 0 ? kProgressScale : static_cast<uint32_t>(done * kProgressScale / total);
        };
        PatchProgress progress{scale(fileDone, fileTotal), scale(m_doneBytes, m_catalogue.contentBytes)};
        return notify(m_callback, NOTIFY_PROGRESS, &progress, m_extra);
    }

    EngineContext& m_context;
    QFile& m_patch;
    const Catalogue& m_catalogue;
    PatchCallback m_callback;
    void* m_extra;
    QString m_target;
    // Running total over all entries of this run, including skipped files, measured against the
    // catalogue's contentBytes.
    uint64_t m_doneBytes = 0;
    QByteArray m_reference;
    QByteArray m_data;
    QByteArray m_decoded;
};

} // namespace

// The second argument is not used. Each path must open for reading at this moment, but the probe
// handles close again right away.
int OpenFileSet(const QStringList& paths, int, FileSet** fileSet)
{
    if (fileSet == nullptr || paths.isEmpty())
        return PATCH_BAD_ARGUMENT;
    *fileSet = nullptr;
    for (const QString& path : paths) {
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly))
            return PATCH_FILE_OPEN;
    }
    *fileSet = new (std::nothrow) FileSet{paths};
    return *fileSet != nullptr ? PATCH_OK : PATCH_OUT_OF_MEMORY;
}

void FreeFileSet(FileSet* fileSet)
{
    delete fileSet;
}

EngineContext* CreateContext()
{
    auto* context = new (std::nothrow) EngineContext;
    // A context without a decoder is useless, so it is freed and the caller gets null as if
    // allocation had failed.
    if (context != nullptr && context->dctx == nullptr) {
        delete context;
        return nullptr;
    }
    return context;
}

void DestroyContext(EngineContext* context)
{
    delete context;
}

int SetMemoryBudget(EngineContext* context, int percent, int, int mode)
{
    ContextCall call(context);
    if (call.error() != PATCH_OK)
        return call.error();
    // Only mode 0 and percentages from 1 to 100 are accepted; the third argument is ignored.
    if (mode != 0 || percent <= 0 || percent > 100)
        return PATCH_BAD_ARGUMENT;
    // Rounding to KiB before the multiplication keeps `kib * percent` small. For example, 8 GiB at
    // 5% gives 8388608 KiB, then 419430 KiB, about 409.6 MiB.
    const uint64_t kib = (platform::totalPhysicalMemory() + 1023) / 1024;
    // The result is capped at 1 GiB, so 25% of 16 GiB (4 GiB) becomes 1 GiB.
    context->budget = std::min<uint64_t>(kib * static_cast<uint64_t>(percent) / 100 * 1024, 1ull << 30);
    return PATCH_OK;
}

uint64_t MemoryBudget(const EngineContext* context)
{
    // A null context reports a budget of 0 instead of failing.
    return context != nullptr ? context->budget : 0;
}

int ReadPatchInformation(EngineContext* context, FileSet* fileSet, PatchInformation* information, uint32_t,
                         uint32_t, PatchCallback callback, void* extra)
{
    ContextCall call(context);
    if (call.error() != PATCH_OK)
        return call.error();
    if (information == nullptr)
        return PATCH_BAD_ARGUMENT;
    QFile file;
    Catalogue catalogue;
    const int error = readCatalogue(fileSet, file, catalogue, callback, extra);
    if (error != PATCH_OK)
        return error;
    // Only file entries are counted; folder creations and deletions are left out.
    information->fileEntryCount =
        static_cast<uint32_t>(std::count_if(catalogue.entries.begin(), catalogue.entries.end(), isFileEntry));
    information->formatVersion = catalogue.formatVersion;
    information->flags = catalogue.flags;
    return PATCH_OK;
}

int ClosePatchInformation(EngineContext* context, PatchInformation* information, int, PatchCallback, void*)
{
    ContextCall call(context);
    if (call.error() != PATCH_OK)
        return call.error();
    // Nothing is held between reading and closing the information, so this call only validates its
    // arguments.
    return information != nullptr ? PATCH_OK : PATCH_BAD_ARGUMENT;
}

int Apply(EngineContext* context, FileSet* fileSet, const QString& targetFolder, int, int, int, uint32_t,
          uint32_t, PatchCallback callback, void* extra)
{
    ContextCall call(context);
    if (call.error() != PATCH_OK)
        return call.error();
    QFile patch;
    Catalogue catalogue;
    const int error = readCatalogue(fileSet, patch, catalogue, callback, extra);
    if (error != PATCH_OK)
        return error;
    if (catalogue.flags & patchfmt::kFlagPassword) {
        // Asked once. This engine reads no encrypted content, so a protected patch is never applied.
        char password[1024] = {};
        PatchPasswordRequest request{password, sizeof password};
        notify(callback, NOTIFY_PASSWORD, &request, extra);
        // A non-empty reply means the callback supplied a password, which is reported as wrong
        // because it cannot be used.
        if (password[0] != '\0')
            notify(callback, NOTIFY_BAD_PASSWORD, nullptr, extra);
        return PATCH_PASSWORD_NEEDED;
    }
    // The context stays marked busy until `call` is destroyed after run() returns, so the shared
    // decoder and buffers see one Applier at a time.
    return Applier(*context, patch, catalogue, targetFolder, callback, extra).run();
}

} // namespace patchengine
