#include "pc/services/Loader.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "formats/MzHeader.h"

namespace pc {
namespace {

constexpr uint16_t kPspParas = 0x10;
constexpr uint16_t kComMaxSize = 0xFF00 - 0x100;  // leaves 256 bytes of stack
constexpr size_t kMaxTail = 126;                  // 127 bytes at 81h, ending in CR

std::string Hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// Memory control block as DOS chains them: 'M' for a block with more after
// it, 'Z' for the last.
void WriteMcb(GuestMemory& m, uint16_t seg, char type, uint16_t owner, uint16_t paras) {
  const uint32_t a = Linear(seg, 0);
  for (uint32_t i = 0; i < 16; ++i) m.SetByte(a + i, 0);
  m.SetByte(a, uint8_t(type));
  m.SetWord(a + 1, owner);
  m.SetWord(a + 3, paras);
}

void WriteEnvironment(GuestMemory& m, const std::string& dosPath, uint16_t envParas) {
  std::string env;
  env += "COMSPEC=C:\\COMMAND.COM";
  env += '\0';
  env += "PATH=C:\\";
  env += '\0';
  env += '\0';
  env += '\x01';
  env += '\0';
  env += dosPath;
  env += '\0';
  if (env.size() > size_t(envParas) * 16) throw LoadError("program path too long for the environment");
  const uint32_t a = Linear(kEnvironmentSeg, 0);
  for (uint32_t i = 0; i < uint32_t(envParas) * 16; ++i) m.SetByte(a + i, i < env.size() ? uint8_t(env[i]) : 0);
}

void WritePsp(GuestMemory& m, uint16_t psp, uint16_t memoryEnd, const std::string& tail) {
  const uint32_t a = Linear(psp, 0);
  for (uint32_t i = 0; i < 256; ++i) m.SetByte(a + i, 0);
  m.SetByte(a + 0x00, 0xCD);  // INT 20h
  m.SetByte(a + 0x01, 0x20);
  m.SetWord(a + 0x02, memoryEnd);
  // CP/M-style far call into DOS; its offset word doubles as the size of
  // the segment, as DOS leaves it.
  const uint8_t call5[] = {0x9A, 0xF0, 0xFE, 0x1D, 0xF0};
  for (uint32_t i = 0; i < sizeof call5; ++i) m.SetByte(a + 0x05 + i, call5[i]);
  m.SetDword(a + 0x0A, m.Vector(0x22));
  m.SetDword(a + 0x0E, m.Vector(0x23));
  m.SetDword(a + 0x12, m.Vector(0x24));
  m.SetWord(a + 0x16, psp);  // parent: itself, as for the first shell
  const uint8_t jft[20] = {0x01, 0x01, 0x01, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                           0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (uint32_t i = 0; i < 20; ++i) m.SetByte(a + 0x18 + i, jft[i]);
  m.SetWord(a + 0x2C, kEnvironmentSeg);
  m.SetWord(a + 0x32, 20);
  m.SetWord(a + 0x34, 0x18);
  m.SetWord(a + 0x36, psp);
  m.SetDword(a + 0x38, 0xFFFFFFFF);
  m.SetWord(a + 0x40, 0x0005);  // DOS 5.0
  m.SetByte(a + 0x50, 0xCD);    // INT 21h, RETF
  m.SetByte(a + 0x51, 0x21);
  m.SetByte(a + 0x52, 0xCB);
  for (uint32_t fcb : {0x5Cu, 0x6Cu})
    for (uint32_t i = 1; i <= 11; ++i) m.SetByte(a + fcb + i, ' ');
  m.SetByte(a + 0x80, uint8_t(tail.size()));
  for (size_t i = 0; i < tail.size(); ++i) m.SetByte(a + 0x81 + uint32_t(i), uint8_t(tail[i]));
  m.SetByte(a + 0x81 + uint32_t(tail.size()), 0x0D);
}

struct Placement {
  uint16_t psp;
  uint16_t paras;  // of the program's block, PSP included
};

// Gives the program the block DOS would: at least what it needs, at most
// what it asks for, never more than there is.
Placement Allocate(uint32_t needParas, uint32_t wantParas) {
  const uint16_t psp = kFirstProgramSeg;
  const uint32_t available = uint32_t(kMemoryTopSeg) - psp;
  if (needParas > available)
    throw LoadError("program too big for memory: needs " + std::to_string(needParas * 16) + " bytes, " +
                    std::to_string(available * 16) + " available");
  return {psp, uint16_t(std::min(available, std::max(needParas, wantParas)))};
}

void WriteArena(GuestMemory& m, const Placement& p, const LoadRequest& r) {
  const uint16_t envParas = uint16_t(kFirstProgramSeg - kEnvironmentSeg - 1);
  WriteMcb(m, kEnvironmentSeg - 1, 'M', p.psp, envParas);
  WriteEnvironment(m, r.dosPath, envParas);
  const uint16_t end = uint16_t(p.psp + p.paras);
  const bool freeAfter = end + 1 < kMemoryTopSeg;
  WriteMcb(m, uint16_t(p.psp - 1), freeAfter ? 'M' : 'Z', p.psp, p.paras);
  if (freeAfter) WriteMcb(m, end, 'Z', 0, uint16_t(kMemoryTopSeg - end - 1));
  WritePsp(m, p.psp, end, r.commandTail.empty() ? "" : " " + r.commandTail);
}

LoadedProgram LoadCom(GuestMemory& m, const LoadRequest& r) {
  if (r.file.size() > kComMaxSize)
    throw LoadError(".COM program too big: " + std::to_string(r.file.size()) + " bytes, at most " +
                    std::to_string(kComMaxSize));
  // A .COM program gets all memory, as under DOS.
  const Placement p = Allocate(0x1000, 0xFFFF);
  WriteArena(m, p, r);
  const uint32_t base = Linear(p.psp, 0x100);
  for (size_t i = 0; i < r.file.size(); ++i) m.SetByte(base + uint32_t(i), r.file[i]);
  // A word 0000h on the stack, so that RET reaches INT 20h at PSP:0000.
  m.SetWord(Linear(p.psp, 0xFFFE), 0);
  return {p.psp, p.psp, 0x100, p.psp, 0xFFFE, uint16_t(p.psp + p.paras)};
}

LoadedProgram LoadMz(GuestMemory& m, const LoadRequest& r) {
  const std::vector<uint8_t>& f = r.file;
  if (f.size() < 2 || !((f[0] == 'M' && f[1] == 'Z') || (f[0] == 'Z' && f[1] == 'M')))
    throw LoadError("bad signature: not an MZ executable");
  if (f.size() < kMzHeaderBytes)
    throw LoadError("truncated MZ header: file is " + std::to_string(f.size()) + " bytes, header needs " +
                    std::to_string(kMzHeaderBytes));
  const MzHeader h = ReadMzHeader(f.data());
  const uint16_t lastPage = h.LastPageBytes, pages = h.Pages, relocCount = h.RelocationCount;
  const uint16_t headerParas = h.HeaderParagraphs, minAlloc = h.MinAllocParagraphs, maxAlloc = h.MaxAllocParagraphs;
  const uint16_t ss = h.Ss, sp = h.Sp, ip = h.Ip, cs = h.Cs;
  const uint16_t relocAt = h.RelocationTable;

  if (lastPage > 511) throw LoadError("bad MZ header: bytes in last page " + std::to_string(lastPage) + " > 511");
  if (pages == 0) throw LoadError("bad MZ header: page count 0");
  const uint64_t imageSize = uint64_t(pages) * kMzPageBytes - (lastPage ? kMzPageBytes - lastPage : 0);
  const uint64_t headerSize = uint64_t(headerParas) * 16;
  if (headerSize < kMzHeaderBytes)
    throw LoadError("bad MZ header: header size " + std::to_string(headerSize) + " bytes < " +
                    std::to_string(kMzHeaderBytes));
  if (headerSize > f.size())
    throw LoadError("MZ header (" + std::to_string(headerSize) + " bytes) extends past end of file (" +
                    std::to_string(f.size()) + " bytes)");
  if (imageSize > f.size())
    throw LoadError("MZ image (" + std::to_string(imageSize) + " bytes) extends past end of file (" +
                    std::to_string(f.size()) + " bytes)");
  if (headerSize > imageSize)
    throw LoadError("bad MZ header: header (" + std::to_string(headerSize) + " bytes) larger than image (" +
                    std::to_string(imageSize) + " bytes)");
  const uint64_t relocEnd = uint64_t(relocAt) + uint64_t(relocCount) * kMzRelocationBytes;
  if (relocCount && (relocAt < kMzHeaderBytes || relocEnd > headerSize))
    throw LoadError("MZ relocation table (" + std::to_string(relocCount) + " entries at " + std::to_string(relocAt) +
                    ") lies outside the header (" + std::to_string(headerSize) + " bytes)");

  const uint64_t moduleSize = imageSize - headerSize;
  const uint32_t moduleParas = uint32_t((moduleSize + 15) / 16);
  const uint64_t need = uint64_t(kPspParas) + moduleParas + minAlloc;
  const uint64_t want = uint64_t(kPspParas) + moduleParas + maxAlloc;
  if (need > 0xFFFFF) throw LoadError("program too big for memory");
  const Placement p = Allocate(uint32_t(need), uint32_t(std::min<uint64_t>(want, 0xFFFFF)));
  const uint16_t loadSeg = uint16_t(p.psp + kPspParas);

  // Every relocation must patch a word inside the load module.
  for (uint32_t i = 0; i < relocCount; ++i) {
    const MzRelocation e = ReadMzRelocation(f.data() + relocAt, i);
    const uint16_t off = e.Offset, seg = e.Segment;
    const uint64_t at = uint64_t(seg) * 16 + off;
    if (at + 2 > moduleSize)
      throw LoadError("MZ relocation " + std::to_string(i) + " at " + Hex4(seg) + ":" + Hex4(off) +
                      " lies outside the load module (" + std::to_string(moduleSize) + " bytes)");
  }

  WriteArena(m, p, r);
  const uint32_t base = Linear(loadSeg, 0);
  for (uint64_t i = 0; i < moduleSize; ++i) m.SetByte(base + uint32_t(i), f[size_t(headerSize + i)]);
  for (uint32_t i = 0; i < relocCount; ++i) {
    const MzRelocation e = ReadMzRelocation(f.data() + relocAt, i);
    const uint32_t at = base + uint32_t(e.Segment) * 16 + e.Offset;
    m.SetWord(at, uint16_t(m.Word(at) + loadSeg));
  }
  return {p.psp, uint16_t(cs + loadSeg), ip, uint16_t(ss + loadSeg), sp, uint16_t(p.psp + p.paras)};
}

uint64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

struct OpenFile {
  int fd;
  bool waits = false;              // a FIFO, socket or device: poll before each read
  uint64_t deadline = UINT64_MAX;  // host monotonic ns
  double waitLimitS = 0;
  ~OpenFile() { close(fd); }
};

// Waits until `file` has bytes or its end, within its deadline.
void AwaitInput(const OpenFile& file) {
  for (;;) {
    const uint64_t now = MonotonicNs();
    if (now >= file.deadline) {
      char b[32];
      std::snprintf(b, sizeof b, "%g", file.waitLimitS);
      throw LoadTimedOut(std::string("time limit of ") + b + " s reached while waiting for the program's bytes");
    }
    const uint64_t left = file.deadline - now;
    pollfd p{file.fd, POLLIN, 0};
    const int n = poll(&p, 1, left >= uint64_t(INT32_MAX) * 1000000 ? -1 : int((left + 999999) / 1000000));
    if (n > 0) return;
    if (n < 0 && errno != EINTR) throw LoadError(std::string("cannot read: ") + std::strerror(errno));
  }
}

// The file's next bytes, up to `limit` of them in all (fewer at its end).
void ReadUpTo(const OpenFile& file, std::vector<uint8_t>& bytes, size_t limit) {
  while (bytes.size() < limit) {
    const size_t have = bytes.size();
    if (file.waits) AwaitInput(file);
    bytes.resize(limit);
    const ssize_t n = read(file.fd, bytes.data() + have, limit - have);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      bytes.resize(have);
      continue;
    }
    if (n < 0) throw LoadError(std::string("cannot read: ") + std::strerror(errno));
    bytes.resize(have + size_t(n));
    if (n == 0) return;
  }
}

}  // namespace

void ReadProgramFile(const std::string& path, LoadRequest& request, double waitLimitS) {
  // Non-blocking, so that a FIFO without a writer does not hold open() up.
  OpenFile file{open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) throw LoadError(std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  if (fstat(file.fd, &st) != 0) throw LoadError(std::string("cannot read: ") + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw LoadError("is a directory, not a program file");
  if (S_ISREG(st.st_mode)) {
    fcntl(file.fd, F_SETFL, fcntl(file.fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    file.waits = true;
    file.waitLimitS = waitLimitS;
    if (waitLimitS > 0) file.deadline = MonotonicNs() + uint64_t(waitLimitS * 1e9);
  }
  std::vector<uint8_t>& bytes = request.file;
  bytes.clear();
  ReadUpTo(file, bytes, kMzHeaderBytes);
  if (bytes.empty()) throw LoadError("empty file, not a program");
  const uint16_t signature = uint16_t(bytes[0] | (bytes.size() > 1 ? bytes[1] << 8 : 0));
  if (signature != kMzSignature && signature != kMzSignatureSwapped) {
    request.kind = ProgramKind::Com;
    ReadUpTo(file, bytes, kComMaxSize + 1);
    if (bytes.size() > kComMaxSize)
      throw LoadError(".COM program too big (no MZ signature): more than " + std::to_string(kComMaxSize) + " bytes");
    return;
  }
  request.kind = ProgramKind::Mz;
  if (bytes.size() < kMzHeaderBytes) return;  // LoadProgram names the truncated header
  // Header and image as the header gives them, but never more than fits in
  // memory after the header; LoadProgram checks the rest.
  const MzHeader h = ReadMzHeader(bytes.data());
  const uint64_t lastPage = h.LastPageBytes % kMzPageBytes;  // over 511: refused by LoadProgram
  const uint64_t imageSize =
      h.Pages == 0 ? 0 : uint64_t(h.Pages) * kMzPageBytes - (lastPage ? kMzPageBytes - lastPage : 0);
  const uint64_t headerSize = uint64_t(h.HeaderParagraphs) * kParagraphBytes;
  const uint64_t room = uint64_t(kMemoryTopSeg - kFirstProgramSeg - kPspParas) * kParagraphBytes;
  const uint64_t limit = std::min(std::max(imageSize, headerSize), headerSize + room + 1);
  ReadUpTo(file, bytes, size_t(limit));
  if (bytes.size() > headerSize + room)
    throw LoadError("program too big for memory: image of " + std::to_string(imageSize - headerSize) + " bytes, " +
                    std::to_string(room) + " available");
}

LoadedProgram LoadProgram(GuestMemory& memory, const LoadRequest& request) {
  if (request.commandTail.size() + 1 > kMaxTail)
    throw LoadError("command tail too long: " + std::to_string(request.commandTail.size()) + " characters, at most " +
                    std::to_string(kMaxTail - 1));
  return request.kind == ProgramKind::Com ? LoadCom(memory, request) : LoadMz(memory, request);
}

}  // namespace pc
