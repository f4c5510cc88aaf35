#pragma once
// The program's start-up, in order: the splash window with its timer, the application
// title, the outer frame as the main form, then the message loop.
class QApplication;

// Creates the splash window and the outer frame (the steps before the message loop).
void CreateProgramForms();
// Frees what the start-up created that the frame's close left.
void FreeProgramForms();
// The whole run: the forms, the main window shown, the message loop, the clean-up.
int RunCorvana(QApplication &app);

// Self-test of the built program, for the tests and for screenshots (empty: normal run):
//   CORVANA_AUTOCLOSE_MS  close the main window through its normal close this long after it
//                         was first shown, printing "corvana: main window shown: <caption>",
//                         "corvana: main window size: <w>x<h> of the screen's <w>x<h>" and
//                         "corvana: closed" on standard output;
//   CORVANA_GRAB_TO       save a picture of the screen (of the main window where the screen
//                         cannot be read) to this file just before closing.
