/*
 * Applies one patch file to a folder through the patch engine and answers the engine's
 * notifications while it runs. ApplyPatchFile records the job's progress stream in a file-wide
 * pointer, opens the patch as a one-file set, creates a context with a memory budget, applies,
 * then frees the set and the context. PatchNotificationCallback, given to the engine, logs
 * messages and records an error's cause as the failure cause. It also turns the player's pause, or
 * a stop request, into its answer: 0 to go on, 1 to end.
 */
#include "launcher/work/PatchApply.h"

#include "launcher/base/FailureCause.h"
#include "launcher/job/WorkProgress.h"
#include "launcher/net/TransferGate.h"
#include "launcher/patch/PatchCodec.h"
#include "platform/SystemError.h"

using namespace patchengine;

namespace {

// One application runs at a time, on the worker thread: the entry and its callback share the stream.
CWorkProgress* g_progress = nullptr;

// Reads a UTF-16 string from the engine up to its terminating null, as no length is given.
QString text(const void* p)
{
    return QString::fromUtf16(static_cast<const char16_t*>(p));
}

constexpr uint32_t kApplyOption = 256;
constexpr int kBudgetPercent = 25;

// The player's pause holds the apply between two pieces (every file stays whole in its old or new state);
// false when the job is to stop instead.
bool waitOutPause()
{
    // With no stream recorded yet, the wait falls back to the general pause gate with no stream of
    // its own.
    return g_progress != nullptr ? g_progress->HoldWhilePaused() : WaitWhilePaused({});
}

} // namespace

// Warnings and plain messages answer 0 so the apply goes on; an error, an invalid patch or a
// refused pause answers 1.
int PatchNotificationCallback(int id, void* parameter, void*)
{
    switch (id) {
    case NOTIFY_WARNING: {
        const auto* m = static_cast<PatchMessage*>(parameter);
        platform::debugOutput(QStringLiteral("Warning: %1 - %2\n").arg(text(m->message), text(m->detail)));
        return 0;
    }
    case NOTIFY_ERROR: {
        const auto* m = static_cast<PatchMessage*>(parameter);
        platform::debugOutput(QStringLiteral("Error: %1 - %2\n").arg(text(m->message), text(m->detail)));
        // The file and the engine's reason are what a player or support can act on.
        NoteFailureCause(QStringLiteral("%1: %2").arg(text(m->detail), text(m->message)));
        return 1;
    }
    case NOTIFY_PROGRESS:
        return waitOutPause() ? 0 : 1;
    case NOTIFY_FILE_BEGIN:
        if (!waitOutPause())
            return 1;
        // The shown item changes only for a non-empty file name, and only once a stream has been
        // recorded.
        if (g_progress != nullptr && parameter != nullptr && !text(parameter).isEmpty()) {
            g_progress->SetItem(text(parameter));
            g_progress->Progress();
        }
        return 0;
    case NOTIFY_INFO:
        platform::debugOutput(QStringLiteral("Info: %1").arg(text(parameter)));
        return 0;
    case NOTIFY_COMMENT:
        platform::debugOutput(QStringLiteral("Comment: %1\n").arg(text(parameter)));
        return 0;
    case NOTIFY_NOTICE:
        platform::debugOutput(QStringLiteral("Rights notice: %1\n").arg(text(parameter)));
        return 0;
    case NOTIFY_INVALID_PATCH:
        platform::debugOutput(QStringLiteral("Invalid Patch File"));
        return 1;
    case NOTIFY_PASSWORD:
        platform::debugOutput(QStringLiteral("EXP_PATCH_PASSWORD"));
        return 0;
    case NOTIFY_BAD_PASSWORD:
        platform::debugOutput(QStringLiteral("Invalid Password"));
        return 0;
    case 12: {
        const auto* m = static_cast<PatchMessage*>(parameter);
        platform::debugOutput(QStringLiteral("System Confirmation: %1 is located at %2?\n")
                                  .arg(text(m->message), text(m->detail)));
        return 0;
    }
    case 13:
        platform::debugOutput(QStringLiteral("EXP_PATCH_SYSTEM_PROMPT"));
        return 0;
    case 14:
        platform::debugOutput(QStringLiteral("EXP_PATCH_DELAYED_PATCHING"));
        return 0;
    case 15:
        platform::debugOutput(QStringLiteral("EXP_PATCH_SEARCHING"));
        return 0;
    case 16:
    case 17:
        return 2;
    default:
        return 0;
    }
}

int ApplyPatchFile(const QString& patchFile, const QString& targetFolder, CWorkProgress* progress,
                   OnFailure onFailure)
{
    // A null progress leaves the previous stream in place, so the callback keeps reporting to it.
    if (progress != nullptr)
        g_progress = progress;
    FileSet* set = nullptr;
    const int opened = OpenFileSet({patchFile}, 1, &set);
    if (opened != PATCH_OK)
        return opened;
    EngineContext* context = CreateContext();
    if (context != nullptr)
        SetMemoryBudget(context, kBudgetPercent, 0, 0);
    // A failed context creation frees the set and returns -1; the budget is set only on a context
    // that exists.
    if (context == nullptr) {
        FreeFileSet(set);
        return -1;
    }
    // The undo-on-failure flag is added only for OnFailure::Undo, so a failed direct patch leaves
    // every file as it was before.
    const uint32_t options = kApplyOption | (onFailure == OnFailure::Undo ? kOptionUndoOnFailure : 0);
    const int result =
        Apply(context, set, targetFolder, 0, 0, 0, options, options, &PatchNotificationCallback, nullptr);
    FreeFileSet(set);
    DestroyContext(context);
    return result;
}
