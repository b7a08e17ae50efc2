// The browser's side of the web host: functions of qbxweb.js (linked with
// --js-library), called from the web host's C++ files only.  The page
// (qbxterm.html) keeps the state they share in Module.qbx: the input the
// page took (keys, pointer), the WebSocket, and the wait in progress.
#pragma once
#include <cstdint>

extern "C" {
// Sleeps up to ms milliseconds, giving the browser its turn; a key, a pointer
// event or bytes on the WebSocket end it at once.  1 when an event ended it.
int qbx_web_sleep(int ms);
// Milliseconds since the page started (monotonic, fractional).
double qbx_web_now();
// Takes queued input as triples (kind, a, b) into out (room for max ints);
// returns how many ints were written.  Kinds are webinput's.
int qbx_web_take_input(int* out, int max);
// Shows a width x height picture of 0x00RRGGBB pixels (top row first).
void qbx_web_frame(const uint32_t* rgb, int width, int height);
// The speaker: a square wave at hz, 0 silent.
void qbx_web_tone(int hz);
// The WebSocket: opens url (subprotocol "binary"); 0, or -1 when the URL is refused.
int qbx_ws_open(const char* url);
// 0 connecting, 1 open, 2 closed.
int qbx_ws_state();
// Received bytes: up to n into buf; the count, 0 none now, -1 closed and none left.
int qbx_ws_read(uint8_t* buf, int n);
// Sends n bytes: the count taken (0 when the socket is busy or still opening), -1 closed.
int qbx_ws_write(const uint8_t* buf, int n);
// Why the connection closed or failed (into buf, at most n bytes with the NUL).
void qbx_ws_why(char* buf, int n);
void qbx_ws_close();
}

namespace pc::host::web {
// The kinds of input triple.
enum webinput : int {
  INPUT_KEY = 0,      // a: ascii, b: scan code (a PC key)
  INPUT_CHAR = 1,     // a: a Unicode code point typed
  INPUT_MOTION = 2,   // a, b: mickeys moved
  INPUT_BUTTONS = 3,  // a: buttons held (1 left, 2 right, 4 middle)
};
}  // namespace pc::host::web
