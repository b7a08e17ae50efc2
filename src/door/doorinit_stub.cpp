/*
 * Gives ReopenPort an empty body, so calling it opens no port.
 */
#include "door/doorinit.h"
void ReopenPort() {}
