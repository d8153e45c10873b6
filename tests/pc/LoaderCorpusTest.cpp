// A corpus of damaged MZ headers against the loader, built with
// AddressSanitizer: every file either loads or gives a one-line LoadError,
// and nothing is read or written outside the file and guest memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/MzHeader.h"
#include "pc/services/Loader.h"

namespace pc {
namespace {

// A small valid MZ: 32-byte header with one relocation, 64-byte module.
std::vector<uint8_t> GoodExe() {
  std::vector<uint8_t> f(32 + 64, 0);
  MzHeader h{};
  h.Signature = kMzSignature;
  h.LastPageBytes = 96;
  h.Pages = 1;
  h.RelocationCount = 1;
  h.HeaderParagraphs = 2;
  h.MinAllocParagraphs = 0x10;
  h.MaxAllocParagraphs = 0xFFFF;
  h.Ss = 3;
  h.Sp = 0x100;
  h.Ip = 0;
  h.Cs = 0;
  h.RelocationTable = kMzHeaderBytes;
  WriteMzHeader(h, f.data());
  f[kMzHeaderBytes] = 0x10;  // entry 0: 0000:0010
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
  } cases[] = {{offsetof(MzHeader, Signature), 0x5858, "bad signature"},
               {offsetof(MzHeader, Pages), 0, "page count 0"},
               {offsetof(MzHeader, Pages), 0x100, "extends past end of file"},
               {offsetof(MzHeader, RelocationCount), 0xFFFF, "relocation table"},
               {offsetof(MzHeader, RelocationTable), 0x0002, "relocation table"},
               {kMzHeaderBytes, 0xFFFF, "outside the load module"},  // entry 0's offset
               {offsetof(MzHeader, MinAllocParagraphs), 0xFFFF, "too big for memory"},
               {offsetof(MzHeader, HeaderParagraphs), 0x0001, "header size"},
               {offsetof(MzHeader, HeaderParagraphs), 0x0100, "extends past end of file"},
               {offsetof(MzHeader, LastPageBytes), 0x0400, "last page"}};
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

// Every prefix of a good EXE, and of one with a trailing overlay, read from
// a file: the kind follows the signature, no more than header and image is
// read, and loading either succeeds or gives a LoadError.
TEST(LoaderCorpus, ProgramFilePrefixesReadFromDisk) {
  const std::string path = ::testing::TempDir() + "/takt-pc-prefix.bin";
  std::vector<uint8_t> full = GoodExe();
  const size_t imageSize = full.size();
  full.resize(imageSize + 100, 0xEE);  // overlay data after the image
  for (size_t length = 0; length <= full.size(); ++length) {
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(full.data(), 1, length, out);
    std::fclose(out);
    LoadRequest r;
    try {
      ReadProgramFile(path, r);
    } catch (const LoadError& e) {
      EXPECT_EQ(length, 0u) << e.what();
      continue;
    }
    EXPECT_EQ(r.kind, length >= 2 ? ProgramKind::Mz : ProgramKind::Com) << length;
    EXPECT_EQ(r.file.size(), length < kMzHeaderBytes ? length : std::min(length, imageSize)) << length;
    Guest g;
    try {
      LoadProgram(g.memory, r);
      EXPECT_TRUE(r.kind == ProgramKind::Com || length >= imageSize) << length;
    } catch (const LoadError&) {
      EXPECT_TRUE(r.kind == ProgramKind::Mz && length < imageSize) << length;
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace pc
