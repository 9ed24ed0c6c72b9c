#pragma once
// Paths that outside input (patches, manifests, file lists) names below the install folder.

#include <QString>

// True when relative, once joined to a folder, stays below it by its text: no absolute path, drive prefix,
// leading ":" (Qt takes such a name for an absolute resource path, which QDir joins would keep as it is),
// "." or ".." element, empty element or NUL. "\" counts as a separator, as the publisher's files may use
// it. Links on the way are platform::ConfinedFolder's to refuse, at the moment a file is reached.
bool IsSafeRelativeText(const QString& relative);
