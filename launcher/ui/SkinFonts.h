#pragma once
// The windows' face is Tahoma. Debian's fonts-wine ships free faces with Tahoma's metrics; when they are
// missing, "Tahoma" is mapped to DejaVu Sans so that every window still gets a complete sans face.

#include <QString>

class QFont;

inline constexpr const char* kSkinFontFace = "Tahoma";
inline constexpr const char* kSkinFallbackFace = "DejaVu Sans";
inline constexpr const char* kWineFontFolder = "/usr/share/wine/fonts";

// Registers the regular Tahoma-metric face found in the folder with the application (needs a
// QGuiApplication); bold Tahoma is that face emboldened. Returns the family that "Tahoma" draws with:
// "Tahoma", or the fallback.
QString RegisterSkinFonts(const QString& folder = QString::fromLatin1(kWineFontFolder));

// The windows give a font's size as its cell height (ascent plus descent), as the classic window fonts
// are described; Qt sizes a font by its em, which is about a sixth smaller. Sets the pixel size whose cell
// is cellHeight pixels in the face and weight the font draws with (needs a QGuiApplication). A bold that
// is drawn by emboldening a regular face also gets the pixel per character Windows adds for it.
void SetCellHeight(QFont& font, int cellHeight);
