// The terminal check and the download of the terminal.  Before any block the
// door waits up to 30 seconds for the remote terminal's greeting number and
// answers it; a caller without the terminal may press D and is offered the
// terminal's archive by ZMODEM through the sysop's batch file QBXZMODM.BAT.
#pragma once
#include <cstdint>
#include <string>

#include "link/protocol.h"  // TERM_GREETING, TERM_ANSWER
constexpr double TERM_WAIT_SECONDS = 30;

// True when the terminal answered (at once in local play), or when the
// caller offered ANSI play pressed "A" or "a" instead (ansiplay.chosen).
// In the wait a CR, LF or NUL from the line is passed over.
bool TermCheck(int32_t greeting, int32_t answer);
// As the activation prompt goes out (a remote caller): drops the bytes from
// the line that are waiting already, up to the first digit (a terminal's
// greeting may be on its way), so a line end or key left from before the
// prompt is no answer to it.
void DropLeftovers();
// Digits ended by a carriage return: the number (0 or more; a number too large
// for 32 bits reads as the largest one); -2 when ended by "d" or "D"; -1 when
// ended by anything else.  ended, when given, gets the key that ended it.
int32_t ReadNumber(char* ended = nullptr);
// The time of day in seconds since midnight (hundredths ignored).
double DaySeconds();
// Offers the terminal's archive by ZMODEM; sets game.termsent only when the
// batch file ended with exit status 0.
void OfferTerm();
// What the caller is told of a download whose batch file did not end with
// exit status 0: rc is DosExecOnLine's result.
std::string DownloadOutcome(int rc);

// The command tail that runs the batch file at host path `path` through the
// command interpreter: " /C " and the path, quoted for the shell when it
// holds anything but letters, digits and "/._-".
std::string BatchTail(const std::string& path);
