#pragma once
// The launcher's skin: every bitmap the windows draw, rendered at build time from the vector sources and
// the table in resources/skin, and embedded in the program with them. Looked up by resource id.

#include <QIcon>
#include <QPixmap>

enum SkinBitmapId : int {
    IDI_LAUNCHER = 128,
    IDB_CLOSE = 139,
    IDB_MSGBOX_BACK = 200,
    IDB_SEPARATOR = 201,
    IDB_OPTIONS_BACK = 202,
    IDB_MAIN_BACK = 203,
    IDB_MINIMIZE = 204,
    IDB_OPTIONS = 205,
    IDB_LABEL_STATUS = 206,
    IDB_LABEL_SMALL = 207,
    IDB_LABEL_PERCENT = 208,
    IDB_PROGRESS = 211,
    IDB_LOADING_BACK = 213,
};

// The bitmap with this id, drawn for the screens' device pixel ratio (its size in pixels is the ratio
// times its size at scale 1); a null pixmap when the skin has none (drawing it shows nothing).
QPixmap LoadSkinBitmap(int id);
// The same at a given device pixel ratio: at 1 the build's bitmap, at any other drawn from the vector art
// (or, should that fail, the bitmap at 1 which the painter then scales).
QPixmap LoadSkinBitmap(int id, qreal devicePixelRatio);
bool HasSkinBitmap(int id);

// Every size the skin has of the icon with this id (the launcher icon has several); empty when none.
QIcon LoadSkinIcon(int id);

// Picks one of three ids by language index (1 English, 2 French, 3 German; anything else is English).
int SkinIdForLanguage(int english, int french, int german, int language);
