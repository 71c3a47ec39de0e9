#pragma once
// The program's help: short HTML pages shipped inside the program, opened by the context
// number of the window that asks (F1, the Help buttons).

#include <QString>

namespace orva::desktop {

// The page for a context number ("help/contexts.txt"), the index page when none is listed.
QString helpPageFor(int context);
// Shows the page in the help window (one for the program, reused).
void showHelp(int context);

}  // namespace orva::desktop
