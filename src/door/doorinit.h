// STUB
#pragma once
void ReopenPort();
