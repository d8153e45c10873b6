// A corpus of damaged MZ headers against the loader, built with
// AddressSanitizer: every file either loads or gives a one-line LoadError,
// and nothing is read or written outside the file and guest memory.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "pc/Loader.h"

namespace pc {
namespace {

// A small valid MZ: 32-byte header with one relocation, 64-byte module.
std::vector<uint8_t> GoodExe() {
  std::vector<uint8_t> f(32 + 64, 0);
  auto w16 = [&](size_t at, uint16_t v) {
    f[at] = uint8_t(v);
    f[at + 1] = uint8_t(v >> 8);
  };
  f[0] = 'M';
  f[1] = 'Z';
  w16(2, 96);      // bytes in the last page
  w16(4, 1);       // pages
  w16(6, 1);       // relocations
  w16(8, 2);       // header paragraphs
  w16(10, 0x10);   // min alloc
  w16(12, 0xFFFF); // max alloc
  w16(14, 3);      // SS
  w16(16, 0x100);  // SP
  w16(20, 0);      // IP
  w16(22, 0);      // CS
  w16(24, 0x1C);   // relocation table
  w16(28, 0x10);   // entry 0: 0000:0010
  w16(30, 0);
  return f;
}

struct Guest {
  std::vector<uint8_t> ram = std::vector<uint8_t>(kMemorySize);
  GuestMemory memory{ram.data(), kMemorySize};
};

// Loads or fails cleanly; returns the error text ("" if it loaded).
std::string TryLoad(const std::vector<uint8_t>& file) {
  static Guest g;  // reused: a failed load may leave anything in guest memory
  LoadRequest r;
  r.file = file;
  r.dosPath = "C:\\FUZZ.EXE";
  r.commandTail = "x";
  try {
    const LoadedProgram p = LoadProgram(g.memory, r);
    EXPECT_GE(p.memoryEnd, p.psp);
    return "";
  } catch (const LoadError& e) {
    const std::string what = e.what();
    EXPECT_FALSE(what.empty());
    EXPECT_EQ(what.find('\n'), std::string::npos) << what;
    return what;
  }
}

TEST(LoaderCorpus, GoodFileLoads) { EXPECT_EQ(TryLoad(GoodExe()), ""); }

TEST(LoaderCorpus, EveryTruncation) {
  const std::vector<uint8_t> good = GoodExe();
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> f(good.begin(), good.begin() + long(n));
    EXPECT_NE(TryLoad(f), "") << "truncated to " << n;
  }
}

TEST(LoaderCorpus, EveryHeaderWordAtExtremes) {
  const std::vector<uint8_t> good = GoodExe();
  for (size_t at = 2; at < 32; at += 2)
    for (uint16_t v : {0x0000, 0x0001, 0x00FF, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF}) {
      std::vector<uint8_t> f = good;
      f[at] = uint8_t(v);
      f[at + 1] = uint8_t(v >> 8);
      TryLoad(f);
    }
}

TEST(LoaderCorpus, RandomDamageWithAFixedSeed) {
  std::mt19937 rng(20261222);
  const std::vector<uint8_t> good = GoodExe();
  for (int i = 0; i < 20000; ++i) {
    std::vector<uint8_t> f = good;
    const int flips = 1 + int(rng() % 6);
    for (int k = 0; k < flips; ++k) f[rng() % 32] = uint8_t(rng());
    if (rng() % 4 == 0) f.resize(rng() % (good.size() + 1));
    if (rng() % 8 == 0) f.resize(f.size() + rng() % 2000, uint8_t(rng()));
    TryLoad(f);
  }
}

TEST(LoaderCorpus, NamedDamage) {
  struct Case {
    size_t at;
    uint16_t value;
    const char* expect;
  } cases[] = {{0, 0x5858, "bad signature"},          {4, 0, "page count 0"},
               {4, 0x100, "extends past end of file"}, {6, 0xFFFF, "relocation table"},
               {24, 0x0002, "relocation table"},       {28, 0xFFFF, "outside the load module"},
               {10, 0xFFFF, "too big for memory"},      {8, 0x0001, "header size"},
               {8, 0x0100, "extends past end of file"}, {2, 0x0400, "last page"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> f = GoodExe();
    f[c.at] = uint8_t(c.value);
    f[c.at + 1] = uint8_t(c.value >> 8);
    const std::string what = TryLoad(f);
    EXPECT_NE(what.find(c.expect), std::string::npos) << c.at << ": " << what;
  }
}

TEST(LoaderCorpus, ComTooBig) {
  Guest g;
  LoadRequest r;
  r.kind = ProgramKind::Com;
  r.file.assign(0xFF00, 0x90);
  EXPECT_THROW(LoadProgram(g.memory, r), LoadError);
  r.file.assign(0xFE00, 0x90);
  EXPECT_NO_THROW(LoadProgram(g.memory, r));
}

TEST(LoaderCorpus, CommandTailTooLong) {
  Guest g;
  LoadRequest r;
  r.file = GoodExe();
  r.commandTail.assign(126, 'a');
  EXPECT_THROW(LoadProgram(g.memory, r), LoadError);
  r.commandTail.assign(125, 'a');
  EXPECT_NO_THROW(LoadProgram(g.memory, r));
}

}  // namespace
}  // namespace pc
