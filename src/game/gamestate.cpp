/*
 * Holds the game state that the rest of the game shares and converts its records to and from the
 * bytes of the game files. Fields are copied one by one at fixed offsets, so struct padding and
 * the machine's byte order don't reach the files. Each Store routine and its Load partner must
 * keep the same order and sizes. They check neither buffer length nor values: the caller brings a
 * full-sized buffer and does range checks after loading.
 */
#include "game/gamestate.h"

#include <algorithm>

gamerec game;

namespace {
// Low byte first: 300 (012Ch) is stored as 2Ch, 01h.
void Put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

std::string name21::str() const {
  // b[0] is the length; a damaged one, such as 255, is cut to what the array holds.
  size_t n = std::min<size_t>(b[0], NAME_SIZE - 1);
  return std::string(reinterpret_cast<const char*>(b.data() + 1), n);
}

// Longer names are cut. Bytes past the new length keep their old content and go into the file with
// the rest.
void name21::set(const std::string& s) {
  size_t n = std::min<size_t>(s.size(), NAME_SIZE - 1);
  b[0] = static_cast<uint8_t>(n);
  std::copy_n(s.begin(), n, b.begin() + 1);
}

// Compares through str, so leftovers behind a shorter name don't make equal names differ.
bool name21::operator==(const name21& o) const { return str() == o.str(); }

void StoreSlist(const slistrec& s, uint8_t* out) {
  uint8_t* p = out;
  // p is captured by reference, so each call moves on to the next entry.
  auto rank = [&p](const rankrec& r) {
    std::copy(r.name.b.begin(), r.name.b.end(), p);
    Put16(p + NAME_SIZE, r.score);
    p += NAME_SIZE + 2;
  };
  for (const rankrec& r : s.ranklist) rank(r);
  for (const rankrec& r : s.topten) rank(r);
  for (const name21& n : s.winners) {
    std::copy(n.b.begin(), n.b.end(), p);
    p += NAME_SIZE;
  }
  *p = s.numwinners;
}

void LoadSlist(const uint8_t* in, slistrec& s) {
  const uint8_t* p = in;
  auto rank = [&p](rankrec& r) {
    std::copy_n(p, NAME_SIZE, r.name.b.begin());
    r.score = Get16(p + NAME_SIZE);
    p += NAME_SIZE + 2;
  };
  for (rankrec& r : s.ranklist) rank(r);
  for (rankrec& r : s.topten) rank(r);
  for (name21& n : s.winners) {
    std::copy_n(p, NAME_SIZE, n.b.begin());
    p += NAME_SIZE;
  }
  s.numwinners = *p;
}

void StorePlayer(const playerrec& r, uint8_t* out) {
  // The casts keep the bit pattern: -1 is stored as FFFFh, and LoadPlayer turns it back into -1.
  Put16(out + 0, static_cast<uint16_t>(r.x));
  Put16(out + 2, static_cast<uint16_t>(r.y));
  Put16(out + 4, static_cast<uint16_t>(r.homex));
  Put16(out + 6, static_cast<uint16_t>(r.homey));
  Put16(out + 8, r.stored);
  out[10] = r.carried;
  std::copy(r.name.b.begin(), r.name.b.end(), out + 11);
}

void LoadPlayer(const uint8_t* in, playerrec& r) {
  r.x = static_cast<int16_t>(Get16(in + 0));
  r.y = static_cast<int16_t>(Get16(in + 2));
  r.homex = static_cast<int16_t>(Get16(in + 4));
  r.homey = static_cast<int16_t>(Get16(in + 6));
  r.stored = Get16(in + 8);
  r.carried = in[10];
  std::copy_n(in + 11, NAME_SIZE, r.name.b.begin());
}

void StoreRoster(const rosterrec& r, uint8_t* out) {
  for (int i = 0; i < NUM_SLOTS; i++) StorePlayer(r.slots[i], out + i * PLAYERREC_SIZE);
  // The count follows the twelve slots, at offset 384 of the 386 bytes.
  Put16(out + NUM_SLOTS * PLAYERREC_SIZE, r.numslots);
}

void LoadRoster(const uint8_t* in, rosterrec& r) {
  for (int i = 0; i < NUM_SLOTS; i++) LoadPlayer(in + i * PLAYERREC_SIZE, r.slots[i]);
  r.numslots = Get16(in + NUM_SLOTS * PLAYERREC_SIZE);
}

void StoreCheese(const std::array<Cheezrec, NUM_CHEESE>& c, uint8_t* out) {
  for (int i = 0; i < NUM_CHEESE; i++) {
    out[i * 3] = c[i].x;
    out[i * 3 + 1] = c[i].y;
    out[i * 3 + 2] = c[i].present;
  }
}

void LoadCheese(const uint8_t* in, std::array<Cheezrec, NUM_CHEESE>& c) {
  // Three bytes a piece, so index 2 is read from bytes 6 to 8.
  for (int i = 0; i < NUM_CHEESE; i++) c[i] = Cheezrec{in[i * 3], in[i * 3 + 1], in[i * 3 + 2]};
}

void GameStateReset() { game = gamerec{}; }
