// Qt's own texts in Japanese: the buttons of message boxes and the standard dialogs.
#pragma once

namespace shell {

// Installs the qtbase_ja catalogue from Qt's translations folder into the running application,
// so "Yes", "No", "Cancel", "Open" and the colour and file dialogs read in Japanese like the
// rest of the program, and gives the few texts of the print dialogs that the catalogue lacks
// their Japanese. Returns false, leaving Qt's English texts, when the catalogue is
// missing or unreadable; the program works the same with them.
bool installQtTranslations();

}  // namespace shell
