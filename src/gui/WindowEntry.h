#pragma once
#include <QString>
#include <functional>
#include <string>

namespace mis::gui {

// Whether this program can show windows: an application with widgets on a real display, in a
// station with a desktop.
bool windowsCanBeShown();

// Tells the user of a window program what it cannot do or what ended it (UTF-8): a message
// box where the program can show windows, standard error where it cannot (no display, the
// offscreen platform, a station without a desktop).
void tellUser(const QString& caption, const std::string& message);

// The entry point of a window program's windows: makes its application (named title, with the
// Chinese texts of the standard buttons) and runs work, its event loop included. An error that
// escapes is told to the user and gives kUncaughtErrorStatus, as runEntryPoint does.
int runWindowProgram(int& argc, char** argv, const std::string& program, const QString& title,
                     const std::function<int()>& work);

} // namespace mis::gui
