#pragma once
// Paths that outside input (patches, manifests, file lists) names below the install folder.

#include <QString>

// True when relative, once joined to root, stays below root: no absolute path, drive prefix, "." or ".."
// element, empty element or NUL, and no symbolic link on the way that leads outside. "\" counts as a
// separator, as the publisher's files may use it.
bool StaysInsideFolder(const QString& root, const QString& relative);
// The text part of that rule alone, without asking the file system.
bool IsSafeRelativeText(const QString& relative);
