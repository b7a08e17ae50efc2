// The visit: one caller's run of the program, from the door start-up to the end.
#pragma once

// The main sequence of a run.
void QbxMain();
