#pragma once

// The program entry: creates the application object and runs startUp. Returns the exit
// code: the event loop's, or 0 when the first-run folder question is cancelled.
int qMain(int argc, char *argv[]);

// Everything after the application object exists, on the caller's QApplication: the
// program's names, the translators, the first-run folder question, the main window with
// its remembered geometry, the command line and the event loop. A test runs it on its
// own application object with its own arguments.
int startUp(int argc, char *argv[]);
