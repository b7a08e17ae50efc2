// The BBS list (syncterm.lst) under any contents.  The reader keeps its
// caps (entries, name and value lengths), shows no control character in a
// name or what the menu shows, makes an endpoint only of the entry's own
// address, user name and port as the line's parser reads them back, and
// finds each entry by its own name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzzsupport.h"
#include "pc/host/remote/remote.h"
#include "term/bbslist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<bbsentryrec> list = BbsListParse(text);
  QBX_FUZZ_CHECK(list.size() <= BBSLIST_MAXENTRIES);
  for (const bbsentryrec& e : list) {
    QBX_FUZZ_CHECK(!e.name.empty() && e.name.size() <= BBSLIST_NAMEMAX);
    for (unsigned char c : e.name) QBX_FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    QBX_FUZZ_CHECK(e.address.size() <= BBSLIST_VALUEMAX && e.user.size() <= BBSLIST_VALUEMAX);
    QBX_FUZZ_CHECK(e.line.empty() != e.why.empty());
    const std::string shown = BbsListDescribe(e);
    for (unsigned char c : shown) QBX_FUZZ_CHECK(c >= 0x20 && c != 0x7f);
    if (e.line.empty()) continue;
    const std::string l = e.line;
    if (l.rfind("ssh:", 0) == 0 || l.rfind("rlogin:", 0) == 0) {
      pc::host::remoteaddrrec a;
      std::string err;
      QBX_FUZZ_CHECK(pc::host::ParseRemoteAddr(l.substr(l.find(':') + 1), 22, a, err));
      QBX_FUZZ_CHECK(a.user == e.user && a.host == e.address && a.port == e.port);
    } else if (l.rfind("tcp:", 0) == 0) {
      QBX_FUZZ_CHECK(l.find('@') == std::string::npos && l.find('/') == std::string::npos);
    } else {
      QBX_FUZZ_CHECK(l.rfind("tty:/dev/", 0) == 0 && l.find("..") == std::string::npos);
    }
    const bbsentryrec* found = BbsListFind(list, e.name);
    QBX_FUZZ_CHECK(found != nullptr);
  }
  (void)BbsListClosest(list, text.substr(0, 40));
  return 0;
}
