#pragma once
// Applies one downloaded patch file to the install folder and shows the file being patched on the job's
// progress stream.

#include <QString>

class CWorkProgress;

// 0 when the patch was applied completely; -1 when no engine context could be made; otherwise the
// engine's error number of the call that failed. A call without a stream keeps reporting into the stream
// of the last call that had one. filesChanged: how many of the patch's files were finished (0 after a
// failure: the folder is as it was).
int ApplyPatchFile(const QString& patchFile, const QString& targetFolder, CWorkProgress* progress,
                   int* filesChanged = nullptr);

// The notification callback the entry gives the engine (exposed for tests that drive the engine).
int PatchNotificationCallback(int id, void* parameter, void* extra);
