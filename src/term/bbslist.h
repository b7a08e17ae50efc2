// The BBS list: syncterm.lst in the terminal's directory, in SyncTERM's own
// format, so a caller's list can be copied over.  An INI file: one section
// per BBS ("[Name]"), its keys "Address", "Port", "ConnectionType",
// "UserName", "Password" (and others we pass over); ";" starts a comment.
// We add "UTF8" (a BBS that sends UTF-8; SyncTERM ignores the key).
//
// The list is hostile input: its size and counts are capped, a name is
// shown only with its control characters replaced, an address or user name
// that is not one is refused for that entry, and the password is kept only
// for the SSH login (never shown, written or put in a message).
#pragma once
#include <cstddef>
#include <string>
#include <vector>

inline const char* const BBSLIST_FILE = "syncterm.lst";
constexpr size_t BBSLIST_MAXBYTES = 1 << 20;  // a longer file is refused
constexpr size_t BBSLIST_MAXENTRIES = 1000;   // entries past this are left out
constexpr size_t BBSLIST_NAMEMAX = 64;        // a name is cut here
constexpr size_t BBSLIST_VALUEMAX = 255;      // and a value

struct bbsentryrec {
  std::string name;      // the section's name, control characters made "?"
  std::string type;      // the connection type as the list names it ("Telnet")
  std::string address;
  int port = 0;
  std::string user;
  std::string password;  // for the SSH login only
  bool utf8 = false;     // UTF8=true
  // How it is called: the --line endpoint and --telnet (line empty: it cannot
  // be called, and why says why).
  std::string line;
  bool telnet = false;
  bool sendpassword = true;  // false for SSH without a login ("SSHNA")
  std::string why;
};

// Reads the entries of a list's text (the order of the file; a name seen
// twice keeps its first entry).
std::vector<bbsentryrec> BbsListParse(const std::string& text);
// Reads the list file.  An empty string, or what is wrong (missing, too long).
std::string BbsListRead(const std::string& path, std::vector<bbsentryrec>& entries);
// The entry of that name (letter case aside), or nullptr.
const bbsentryrec* BbsListFind(const std::vector<bbsentryrec>& entries, const std::string& name);
// Up to max names closest to name (fewest edits, letter case aside; a name
// that contains it, or that it contains, first), closest first.
std::vector<std::string> BbsListClosest(const std::vector<bbsentryrec>& entries, const std::string& name,
                                        size_t max = 3);
// One line about an entry for the menu and messages: its kind and address
// (never the password), or why it cannot be called.
std::string BbsListDescribe(const bbsentryrec& e);
