#pragma once
// Applies one downloaded patch file to the install folder and shows the file being patched on the job's
// progress stream.

#include <QString>

class CWorkProgress;

// What a failed application leaves: the files it had finished in their new state (the same patch applies
// again from there), or the folder as it was before the call (the old files hold their room until the end:
// patchengine::ApplyDiskBytes with keepingOld).
enum class OnFailure { Leave, Undo };

// 0 when the patch was applied completely; -1 when no engine context could be made; otherwise the
// engine's error number of the call that failed (PATCH_NOT_UNDONE when an undo was asked and could not be
// done whole). A call without a stream keeps reporting into the stream of the last call that had one.
int ApplyPatchFile(const QString& patchFile, const QString& targetFolder, CWorkProgress* progress,
                   OnFailure onFailure = OnFailure::Leave);

// The notification callback the entry gives the engine (exposed for tests that drive the engine).
int PatchNotificationCallback(int id, void* parameter, void* extra);
