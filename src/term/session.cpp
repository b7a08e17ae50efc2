#include "term/session.h"

sessionrec session;

// The exchange itself is being built; until then an activation fails at once
// and terminal mode goes on.
bool TermActivate() { return false; }
