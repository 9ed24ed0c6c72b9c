#pragma once
// Texts built into the program at compile time.

#include <QByteArray>

// The font licence written beside the game (resources/FontLicense.txt, byte for byte).
QByteArray FontLicenseText();
