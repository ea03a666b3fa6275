// How the desktop knows the program: its icon on every window and the desktop entry it
// belongs to.
#pragma once

#include <QIcon>

namespace shell {

// The program's icon: the theme's "kromo" where one is installed, else the pictures built
// into the program (16 to 256 pixels).
QIcon programIcon();

// Gives every window of the application the program's icon and ties its windows to the
// desktop entry kromo.desktop. Call once, after the QApplication exists.
void installProgramIdentity();

}  // namespace shell
