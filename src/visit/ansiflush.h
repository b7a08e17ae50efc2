// ANSI play's writer: the text view's screen model sent to the caller.
#pragma once

// Sends the difference to the caller (the line only) and puts the changed
// cells on the console.
void AnsiFlush();
