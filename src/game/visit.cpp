/*
 * Gives the run's main sequence an empty body, so QbxMain returns at once.
 */
#include "game/visit.h"

void QbxMain() {}
