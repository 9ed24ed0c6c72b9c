#include "launcher/patch/PatchCodec.h"

#include "launcher/base/Digest.h"
#include "launcher/base/SafePath.h"
#include "launcher/patch/BranchFilter.h"
#include "launcher/patch/MappedFile.h"
#include "launcher/patch/PatchFormat.h"
#include "platform/ConfinedFolder.h"
#include "platform/SystemError.h"
#include "platform/SystemInfo.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zstd.h>

namespace patchengine {

struct EngineContext {
    static constexpr uint32_t kAlive = 0x56535045;
    uint32_t alive = kAlive;
    std::atomic<bool> busy{false};
    uint64_t budget = 256ull << 20;
    ZSTD_DCtx* dctx = ZSTD_createDCtx();
    ApplyTimes times;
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
using patchfmt::Coding;
using patchfmt::DecodeX86Branches;
using patchfmt::EncodeX86Branches;
using patchfmt::Entry;
using patchfmt::Operation;
using patchfmt::Segment;
using Failure = platform::ConfinedFolder::Failure;

// A copied segment is written in pieces of this length.
constexpr uint64_t kCopyPiece = 8ull << 20;

// Adds the time from its making to its end to one of the apply's figures.
class PhaseClock {
public:
    explicit PhaseClock(StepTime& total)
        : m_total(total), m_start(std::chrono::steady_clock::now()), m_cpuStart(threadCpuSeconds())
    {
    }
    ~PhaseClock()
    {
        m_total.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        m_total.cpu += threadCpuSeconds() - m_cpuStart;
    }
    PhaseClock(const PhaseClock&) = delete;
    PhaseClock& operator=(const PhaseClock&) = delete;

private:
    static double threadCpuSeconds()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
    }

    StepTime& m_total;
    std::chrono::steady_clock::time_point m_start;
    double m_cpuStart;
};

// The folder a relative path is in ("" for the top).
QString folderOf(const QString& relative)
{
    const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relative.left(slash);
}

// Marks a context busy for one call; a second concurrent call is refused.
class ContextCall {
public:
    explicit ContextCall(EngineContext* context) : m_context(context)
    {
        if (context == nullptr || context->alive != EngineContext::kAlive || context->dctx == nullptr)
            m_error = PATCH_INVALID_CONTEXT;
        else if (context->busy.exchange(true))
            m_error = PATCH_CONTEXT_BUSY;
    }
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
    return callback != nullptr ? callback(id, parameter, extra) : 0;
}

void notifyText(PatchCallback callback, int id, const QString& text, void* extra)
{
    if (!text.isEmpty())
        notify(callback, id, const_cast<char16_t*>(reinterpret_cast<const char16_t*>(text.utf16())), extra);
}

int readCatalogue(FileSet* fileSet, QFile& file, Catalogue& catalogue, PatchCallback callback, void* extra)
{
    if (fileSet == nullptr || fileSet->paths.isEmpty())
        return PATCH_BAD_ARGUMENT;
    file.setFileName(fileSet->paths.front());
    if (!file.open(QIODevice::ReadOnly))
        return PATCH_FILE_OPEN;
    const int error = patchfmt::ReadCatalogue(file, catalogue);
    if (error != patchfmt::READ_OK) {
        notify(callback, NOTIFY_INVALID_PATCH, nullptr, extra);
        return error;
    }
    notifyText(callback, NOTIFY_COMMENT, catalogue.comment, extra);
    notifyText(callback, NOTIFY_NOTICE, catalogue.notice, extra);
    return PATCH_OK;
}

bool isFileEntry(const Entry& entry)
{
    return entry.operation != Operation::CreateFolder && entry.operation != Operation::DeleteFolder;
}

// Applies the entries of one catalogue below one folder. Every change is made from the folder's own
// handle and never through a symbolic link, so that none can land outside it, whatever is planted in the
// folder before or during the run.
class Applier {
public:
    Applier(EngineContext& context, QFile& patch, const Catalogue& catalogue, const QString& target,
            bool undoOnFailure, PatchCallback callback, void* extra)
        : m_context(context), m_patch(patch), m_catalogue(catalogue), m_callback(callback), m_extra(extra),
          m_target(QFileInfo(target).canonicalFilePath()), m_folder(m_target), m_undo(undoOnFailure),
          m_times(context.times)
    {
        m_times = {};
    }

    int run()
    {
        const int result = applyAll();
        if (!m_undo)
            return result;
        return result == PATCH_OK ? dropKeptFiles() : undo(result);
    }

private:
    int applyAll()
    {
        if (m_target.isEmpty() || !QFileInfo(m_target).isDir() || !m_folder.isOpen())
            return fail(PATCH_FILE_OPEN, QStringLiteral("target folder"), m_target);
        // Said before the first change, so that a refused patch leaves the folder as it was.
        for (const Entry& entry : m_catalogue.entries) {
            if (!IsSafeRelativeText(entry.path))
                return fail(PATCH_UNSAFE_PATH, QStringLiteral("path leaves the target folder"), entry.path);
            if (const QString link = m_folder.linkOnTheWay(entry.path); !link.isEmpty())
                return fail(PATCH_UNSAFE_PATH, Failure{ELOOP, link}.reason(entry.path), entry.path);
        }
        int started = PATCH_OK;
        {
            const PhaseClock clock(m_times.check);
            started = checkStartingPoint();
        }
        if (started != PATCH_OK)
            return started;
        for (size_t i = 0; i < m_catalogue.entries.size(); ++i) {
            const Entry& entry = m_catalogue.entries[i];
            // Folders to delete still hold the old files kept for an undo: they go once those are dropped.
            if (m_undo && entry.operation == Operation::DeleteFolder)
                continue;
            const int result =
                isFileEntry(entry) ? applyFileEntry(entry, m_alreadyNew[i]) : applyFolderEntry(entry);
            if (result != PATCH_OK)
                return result;
        }
        // Files are replaced by renames as they are finished, their data on its way to the disk since it was
        // written; here the patch waits for it, and for the folders' changed names, before the caller
        // records the new version. Only what this patch changed is waited for: the next patch downloading
        // meanwhile, or any other program's writes, are not. A crash before this point leaves each file
        // whole in its old or new state (or, after a power loss, neither, which the next run's check
        // refuses).
        const PhaseClock clock(m_times.sync);
        return syncChanged();
    }

    int syncChanged()
    {
        for (const QString& path : m_changed) {
            Failure failure;
            if (!m_folder.syncToDisk(path, &failure) && failure.error != ENOENT)
                return writeFailure(QStringLiteral("cannot write to disk"), path, failure);
        }
        return PATCH_OK;
    }

    // What an undo does for one change, the last change first.
    struct UndoStep {
        enum class Kind { PutBack, Remove, RemoveFolder };
        Kind kind;
        QString path;
    };

    static QString keptName(const QString& path) { return path + QStringLiteral(".vsp-old"); }

    // Before a file is replaced: the file now in its place stays under a second name, so that an undo puts
    // it back; a place that is empty is emptied again. A second name the file system refuses leaves that
    // file without an undo, which the apply says only if it has to undo.
    void keepOld(const QString& path)
    {
        const QString kept = keptName(path);
        // What an apply that was cut off kept, while the file in its place is still the old one.
        m_folder.removeFile(kept);
        struct stat info {};
        Failure failure;
        if (!m_folder.status(path, info, &failure) && failure.error == ENOENT)
            m_undoSteps.push_back({UndoStep::Kind::Remove, path});
        else if (S_ISREG(info.st_mode) && m_folder.link(path, kept, &failure))
            m_undoSteps.push_back({UndoStep::Kind::PutBack, path});
        else
            m_cannotUndo.append(path);
    }

    // A file an apply that was cut off had already replaced: its old file is what it kept, when that is
    // still the one the patch was made from.
    void adoptKept(const Entry& entry)
    {
        if (!entry.hasOldState()) {
            m_undoSteps.push_back({UndoStep::Kind::Remove, entry.path});
            return;
        }
        const QString kept = keptName(entry.path);
        if (QFileInfo(pathOf(kept)).size() == static_cast<qint64>(entry.oldState.size) &&
            Digest::ofFile(Digest::Algorithm::Sha256, pathOf(kept)) == entry.oldState.sha256)
            m_undoSteps.push_back({UndoStep::Kind::PutBack, entry.path});
        else
            m_cannotUndo.append(entry.path);
    }

    // After an apply that can undo itself succeeded.
    int dropKeptFiles()
    {
        for (const UndoStep& step : m_undoSteps) {
            if (step.kind == UndoStep::Kind::PutBack)
                m_folder.removeFile(keptName(step.path));
        }
        for (const Entry& entry : m_catalogue.entries) {
            if (entry.operation == Operation::DeleteFolder)
                applyFolderEntry(entry);
        }
        return syncChanged();
    }

    // Puts back what the apply changed, the last change first; `failed` is the apply's own result.
    int undo(int failed)
    {
        for (const QString& path : m_cannotUndo)
            fail(PATCH_NOT_UNDONE, QStringLiteral("no copy of the old file was kept"), path);
        bool whole = m_cannotUndo.isEmpty();
        for (auto step = m_undoSteps.crbegin(); step != m_undoSteps.crend(); ++step) {
            Failure failure;
            bool done = false;
            switch (step->kind) {
            case UndoStep::Kind::PutBack:
                done = m_folder.rename(keptName(step->path), step->path, &failure);
                break;
            case UndoStep::Kind::Remove:
                done = m_folder.removeFile(step->path, &failure) || failure.error == ENOENT;
                break;
            case UndoStep::Kind::RemoveFolder:
                done = m_folder.removeEmptyFolder(step->path, &failure) || failure.error == ENOENT ||
                       failure.error == ENOTEMPTY;
                break;
            }
            m_changed.insert(folderOf(step->path));
            if (!done) {
                whole = false;
                fail(PATCH_NOT_UNDONE, QStringLiteral("cannot put back: %1").arg(failure.reason(step->path)),
                     step->path);
            }
        }
        if (syncChanged() != PATCH_OK)
            whole = false;
        return whole ? failed : PATCH_NOT_UNDONE;
    }

    QString pathOf(const QString& relative) const { return m_target + QLatin1Char('/') + relative; }

    int fail(int code, const QString& message, const QString& detail)
    {
        PatchMessage text{reinterpret_cast<const char16_t*>(message.utf16()),
                          reinterpret_cast<const char16_t*>(detail.utf16())};
        notify(m_callback, NOTIFY_ERROR, &text, m_extra);
        return code;
    }

    // A step the system refused, with its reason; a full disk has a code of its own.
    int writeFailure(const QString& what, const QString& detail, int error)
    {
        return writeFailure(what, detail, Failure{error, {}});
    }
    int writeFailure(const QString& what, const QString& detail, const Failure& failure)
    {
        const int code =
            failure.error == ENOSPC || failure.error == EDQUOT ? PATCH_DISK_FULL : PATCH_WRITE_FAILED;
        return fail(code, QStringLiteral("%1: %2").arg(what, failure.reason(detail)), detail);
    }

    int applyFolderEntry(const Entry& entry)
    {
        Failure failure;
        m_changed.insert(folderOf(entry.path));
        if (entry.operation == Operation::CreateFolder) {
            if (!m_folder.makeFolders(entry.path, &failure))
                return writeFailure(QStringLiteral("cannot create folder"), entry.path, failure);
            // The old version has no such folder, though an apply that was cut off may have made it. An
            // undo leaves it when it holds files of the player's.
            if (m_undo)
                m_undoSteps.push_back({UndoStep::Kind::RemoveFolder, entry.path});
            return PATCH_OK;
        }
        // A folder that still holds files the patch does not know stays (and so does a link in its place).
        if (!m_folder.removeEmptyFolder(entry.path, &failure) && failure.error != ENOENT) {
            const QString message = failure.link.isEmpty()
                                        ? QStringLiteral("folder not empty, kept")
                                        : QStringLiteral("folder kept: %1").arg(failure.reason(entry.path));
            PatchMessage text{reinterpret_cast<const char16_t*>(message.utf16()),
                              reinterpret_cast<const char16_t*>(entry.path.utf16())};
            notify(m_callback, NOTIFY_WARNING, &text, m_extra);
        }
        return PATCH_OK;
    }

    // Every file the patch changes must be the one it was made from, or already the new one (left so by
    // an interrupted run), before the first write: a folder of another version is refused untouched.
    int checkStartingPoint()
    {
        m_alreadyNew.assign(m_catalogue.entries.size(), false);
        for (size_t i = 0; i < m_catalogue.entries.size(); ++i) {
            const Entry& entry = m_catalogue.entries[i];
            if (!entry.hasContent())
                continue;
            const QString path = pathOf(entry.path);
            const QFileInfo info(path);
            if (!info.isFile()) {
                if (entry.hasOldState())
                    return fail(PATCH_FILE_OPEN, QStringLiteral("file to change is missing"), entry.path);
                continue;
            }
            const auto size = static_cast<uint64_t>(info.size());
            const bool mayBeNew = size == entry.newState.size;
            const bool mayBeOld = entry.hasOldState() && size == entry.oldState.size;
            std::optional<QByteArray> hash;
            if (mayBeNew || mayBeOld)
                hash = Digest::ofFile(Digest::Algorithm::Sha256, path);
            if (mayBeNew && hash == entry.newState.sha256)
                m_alreadyNew[i] = true;
            else if (entry.hasOldState() && !(mayBeOld && hash == entry.oldState.sha256))
                return fail(PATCH_OLD_MISMATCH, QStringLiteral("file differs from the patched version"),
                            entry.path);
        }
        return PATCH_OK;
    }

    int applyFileEntry(const Entry& entry, bool alreadyNew)
    {
        QString name = entry.path;
        if (notify(m_callback, NOTIFY_FILE_BEGIN,
                   const_cast<char16_t*>(reinterpret_cast<const char16_t*>(name.utf16())), m_extra) != 0)
            return PATCH_STOPPED;
        int result = PATCH_OK;
        m_changed.insert(folderOf(entry.path));
        if (entry.operation == Operation::DeleteFile) {
            result = m_undo ? setAside(entry) : deleteFile(entry);
        } else if (!alreadyNew) {
            result = writeNewContent(entry);
        } else {
            // An earlier run that stopped may not have waited for it to reach the disk.
            m_changed.insert(entry.path);
            m_doneBytes += entry.newState.size;
            if (m_undo)
                adoptKept(entry);
        }
        if (result != PATCH_OK)
            return result;
        if (notify(m_callback, NOTIFY_FILE_END, nullptr, m_extra) != 0)
            return PATCH_STOPPED;
        return PATCH_OK;
    }

    int deleteFile(const Entry& entry)
    {
        // Already gone, or a folder of that name (which a file entry never removes): nothing to do.
        Failure failure;
        if (!m_folder.removeFile(entry.path, &failure) && failure.error != ENOENT && failure.error != EISDIR)
            return fail(PATCH_WRITE_FAILED,
                        QStringLiteral("cannot delete: %1").arg(failure.reason(entry.path)), entry.path);
        return PATCH_OK;
    }

    // A file to delete, when the apply may have to undo itself: it goes under its second name in one step.
    int setAside(const Entry& entry)
    {
        struct stat info {};
        if (!m_folder.status(entry.path, info)) {
            // Set aside by an apply that was cut off.
            if (m_folder.status(keptName(entry.path), info) && S_ISREG(info.st_mode))
                m_undoSteps.push_back({UndoStep::Kind::PutBack, entry.path});
            return PATCH_OK;
        }
        if (S_ISDIR(info.st_mode))
            return PATCH_OK;
        Failure failure;
        if (!m_folder.rename(entry.path, keptName(entry.path), &failure))
            return fail(PATCH_WRITE_FAILED,
                        QStringLiteral("cannot delete: %1").arg(failure.reason(entry.path)), entry.path);
        m_undoSteps.push_back({UndoStep::Kind::PutBack, entry.path});
        return PATCH_OK;
    }

    int writeNewContent(const Entry& entry)
    {
        // The file a delta is made against is mapped rather than read: a reference window is used in place.
        MappedFile old;
        if (entry.hasOldState() && (!old.open(pathOf(entry.path)) || old.size() != entry.oldState.size))
            return fail(PATCH_FILE_OPEN, QStringLiteral("cannot open"), entry.path);
        const QString tempName = entry.path + QStringLiteral(".vsp-part");
        Failure failure;
        QFile temp;
        if (!platform::adoptDescriptor(temp, m_folder.openForWriting(tempName, &failure),
                                       QIODevice::WriteOnly | QIODevice::Unbuffered))
            return writeFailure(QStringLiteral("cannot create"), tempName, failure);
        int result = decodeInto(entry, old, temp);
        // A changed program stays a program.
        struct stat before {};
        if (result == PATCH_OK && entry.hasOldState() && m_folder.status(entry.path, before) &&
            S_ISREG(before.st_mode))
            ::fchmod(temp.handle(), before.st_mode & 07777);
        temp.close();
        if (result == PATCH_OK && m_undo)
            keepOld(entry.path);
        if (result == PATCH_OK && !m_folder.rename(tempName, entry.path, &failure))
            result = writeFailure(QStringLiteral("cannot replace"), entry.path, failure);
        if (result == PATCH_OK)
            m_changed.insert(entry.path);
        if (result != PATCH_OK)
            m_folder.removeFile(tempName);
        return result;
    }

    int decodeInto(const Entry& entry, const MappedFile& old, QFile& out)
    {
        Digest digest(Digest::Algorithm::Sha256);
        uint64_t fileDone = 0;
        for (const Segment& segment : entry.segments) {
            const char* reference = old.range(segment.referenceOffset, segment.referenceLength);
            if (segment.referenceLength > 0 && reference == nullptr)
                return fail(PATCH_FILE_OPEN, QStringLiteral("cannot read"), entry.path);
            // A copy goes out in pieces whose pages are let go as they are written, a decoded segment
            // whole; either way the pages of the old file behind it are let go, so that memory stays at
            // one window whatever the size of the file.
            const bool copy = segment.coding == Coding::Copy;
            const char* bytes = reference;
            if (!copy) {
                if (const int result = decode(entry, segment, old, reference, fileDone, bytes);
                    result != PATCH_OK)
                    return result;
            }
            const uint64_t piece = copy ? kCopyPiece : segment.newLength;
            for (uint64_t done = 0; done < segment.newLength; done += piece) {
                const auto n = static_cast<size_t>(std::min(piece, segment.newLength - done));
                if (copy) {
                    const PhaseClock clock(m_times.read);
                    old.load(segment.referenceOffset + done, n);
                }
                if (const int result = writeOut(entry, out, digest, bytes + done, n, fileDone + done);
                    result != PATCH_OK)
                    return result;
                if (copy)
                    old.release(segment.referenceOffset + done, n);
            }
            old.release(segment.referenceOffset, segment.referenceLength);
            fileDone += segment.newLength;
            m_doneBytes += segment.newLength;
            if (reportProgress(fileDone, entry.newState.size) != 0)
                return PATCH_STOPPED;
        }
        if (digest.finish() != entry.newState.sha256)
            return fail(PATCH_NEW_MISMATCH, QStringLiteral("decoded file differs from the new version"),
                        entry.path);
        return PATCH_OK;
    }

    // Adds new bytes at `offset` of the file to its digest and writes them; they start on their way to the
    // disk at once, so that little is left to wait for at the end.
    int writeOut(const Entry& entry, QFile& out, Digest& digest, const char* bytes, size_t n, uint64_t offset)
    {
        {
            const PhaseClock clock(m_times.digest);
            digest.update(bytes, n);
        }
        const PhaseClock clock(m_times.write);
        if (out.write(bytes, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
            const int error = errno;
            return writeFailure(QStringLiteral("cannot write"), entry.path, error);
        }
        ::sync_file_range(out.handle(), static_cast<off_t>(offset), static_cast<off_t>(n),
                          SYNC_FILE_RANGE_WRITE);
        return PATCH_OK;
    }

    // Decodes a segment at `fileDone` in the new file against its window, into a buffer kept between
    // segments and files (fresh ones would fault in every page).
    int decode(const Entry& entry, const Segment& segment, const MappedFile& old, const char* reference,
               uint64_t fileDone, const char*& bytes)
    {
        const bool filtered = segment.coding == Coding::ZstdX86Branches;
        // A filtered window is a copy: the old file's pages are never written.
        const uint64_t referenceMemory = segment.referenceLength * (filtered ? 2 : 1);
        if (referenceMemory + segment.newLength + segment.dataLength > m_context.budget)
            return fail(PATCH_OUT_OF_MEMORY, QStringLiteral("segment above the memory budget"), entry.path);
        {
            const PhaseClock clock(m_times.read);
            old.load(segment.referenceOffset, segment.referenceLength);
            if (!readAt(m_patch, segment.dataOffset, segment.dataLength, m_data))
                return fail(PATCH_CORRUPT, QStringLiteral("patch data cut short"), entry.path);
        }
        if (filtered && reference != nullptr) {
            const PhaseClock clock(m_times.filter);
            m_reference.resize(static_cast<qsizetype>(segment.referenceLength));
            std::memcpy(m_reference.data(), reference, static_cast<size_t>(segment.referenceLength));
            EncodeX86Branches(m_reference.data(), static_cast<size_t>(segment.referenceLength),
                              segment.referenceOffset);
            reference = m_reference.constData();
        }
        if (static_cast<uint64_t>(m_decoded.size()) < segment.newLength)
            m_decoded.resize(static_cast<qsizetype>(segment.newLength));
        size_t n = 0;
        {
            const PhaseClock clock(m_times.decode);
            ZSTD_DCtx_reset(m_context.dctx, ZSTD_reset_session_and_parameters);
            if (segment.referenceLength > 0)
                ZSTD_DCtx_refPrefix(m_context.dctx, reference, static_cast<size_t>(segment.referenceLength));
            n = ZSTD_decompressDCtx(m_context.dctx, m_decoded.data(), static_cast<size_t>(segment.newLength),
                                    m_data.constData(), static_cast<size_t>(segment.dataLength));
        }
        if (ZSTD_isError(n) || n != segment.newLength)
            return fail(PATCH_DECODE_FAILED, QStringLiteral("cannot decode"), entry.path);
        if (filtered) {
            const PhaseClock clock(m_times.filter);
            DecodeX86Branches(m_decoded.data(), n, fileDone);
        }
        bytes = m_decoded.constData();
        return PATCH_OK;
    }

    static bool readAt(QFile& file, uint64_t offset, uint64_t length, QByteArray& buffer)
    {
        if (static_cast<uint64_t>(buffer.size()) < length)
            buffer.resize(static_cast<qsizetype>(length));
        return file.seek(static_cast<qint64>(offset)) &&
               file.read(buffer.data(), static_cast<qint64>(length)) == static_cast<qint64>(length);
    }

    int reportProgress(uint64_t fileDone, uint64_t fileTotal)
    {
        const auto scale = [](uint64_t done, uint64_t total) {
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
    platform::ConfinedFolder m_folder;
    bool m_undo;
    std::vector<UndoStep> m_undoSteps;
    QStringList m_cannotUndo; // files replaced without a second name for the old one
    uint64_t m_doneBytes = 0;
    std::vector<bool> m_alreadyNew;
    // The files this apply wrote and the folders whose names it changed ("" for the top).
    std::set<QString> m_changed;
    ApplyTimes& m_times;
    QByteArray m_data;
    QByteArray m_decoded;
    QByteArray m_reference; // the filtered copy of a window
};

} // namespace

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
    if (mode != 0 || percent <= 0 || percent > 100)
        return PATCH_BAD_ARGUMENT;
    const uint64_t kib = (platform::totalPhysicalMemory() + 1023) / 1024;
    context->budget = std::min<uint64_t>(kib * static_cast<uint64_t>(percent) / 100 * 1024, 1ull << 30);
    return PATCH_OK;
}

ApplyTimes LastApplyTimes(const EngineContext* context)
{
    return context != nullptr ? context->times : ApplyTimes{};
}

uint64_t MemoryBudget(const EngineContext* context)
{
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
    return information != nullptr ? PATCH_OK : PATCH_BAD_ARGUMENT;
}

int Apply(EngineContext* context, FileSet* fileSet, const QString& targetFolder, int, int, int,
          uint32_t optionMask, uint32_t optionValue, PatchCallback callback, void* extra)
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
        if (password[0] != '\0')
            notify(callback, NOTIFY_BAD_PASSWORD, nullptr, extra);
        return PATCH_PASSWORD_NEEDED;
    }
    const bool undo = (optionMask & optionValue & kOptionUndoOnFailure) != 0;
    return Applier(*context, patch, catalogue, targetFolder, undo, callback, extra).run();
}

std::optional<uint64_t> ApplyDiskBytes(const QString& patchFile, bool keepingOld)
{
    QFile patch(patchFile);
    Catalogue catalogue;
    if (!patch.open(QIODevice::ReadOnly) || patchfmt::ReadCatalogue(patch, catalogue) != patchfmt::READ_OK)
        return std::nullopt;
    const auto blocks = [](uint64_t size) { return (size + 4095) / 4096 * 4096; };
    uint64_t growth = 0;
    uint64_t largestCopy = 0;
    uint64_t allNew = 0;
    for (const Entry& entry : catalogue.entries) {
        if (!entry.hasContent())
            continue;
        const uint64_t now = entry.hasOldState() ? blocks(entry.oldState.size) : 0;
        const uint64_t after = blocks(entry.newState.size);
        growth += after - std::min(now, after);
        largestCopy = std::max(largestCopy, std::min(now, after));
        allNew += after;
    }
    return keepingOld ? allNew : growth + largestCopy;
}

} // namespace patchengine
