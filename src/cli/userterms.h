#pragma once
// Some of the engine's messages are the desktop program's own words for its message boxes
// and name parts of the program it succeeds (a library call, a database server we do not
// use). On the command line they are said in the user's terms, with what to do next; the
// desktop program keeps them as they are.

#include <QString>

namespace orva::cli {

// `text` with any such message reworded; every other text unchanged.
QString inUserTerms(const QString& text);

}  // namespace orva::cli
