#include "door/doorrec.h"

doorrec door;

void DoorStateReset() { door = doorrec{}; }
