// The page's entry.  The terminal's main (src/term/main.cpp, compiled as
// QbxWebMain in the web build) returns after waits that slept, which the
// runtime does not take for the end of the program; ending it here hands the
// exit code to the page (Module.onExit).
#include <emscripten.h>
#include <sys/stat.h>

int QbxWebMain(int argc, char** argv);

int main(int argc, char** argv) {
  // Emscripten's C library starts with the umask 0777, which would make every
  // file the terminal writes unreadable once the page loads it back from
  // IndexedDB: the usual 022.
  umask(022);
  const int code = QbxWebMain(argc, argv);
  emscripten_force_exit(code);
  return code;
}
