#include "pc/services/BootDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pc/services/Loader.h"

namespace pc {
namespace {

// INT 13h status codes.
constexpr uint8_t kOk = 0x00, kBadCommand = 0x01, kWriteProtected = 0x03, kNotFound = 0x04, kDmaBoundary = 0x09;

struct Format {
  uint32_t bytes;
  unsigned cylinders, heads, sectors;
  uint8_t type;
};
constexpr Format kFormats[] = {
    {368640, 40, 2, 9, 0x01},   {737280, 80, 2, 9, 0x03},   {1228800, 80, 2, 15, 0x02},
    {1474560, 80, 2, 18, 0x04}, {2949120, 80, 2, 36, 0x06},
};

}  // namespace

BootDisk::BootDisk(const std::string& path) : path_(path) {
  // Non-blocking, so that a FIFO without a writer does not hold open() up;
  // only a regular file is a disk image.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw LoadError(std::string("cannot open: ") + std::strerror(errno));
  struct stat st {};
  const bool statted = fstat(fd, &st) == 0;
  const int statError = errno;
  auto fail = [fd](const std::string& why) {
    ::close(fd);
    throw LoadError(why);
  };
  if (!statted) fail(std::string("cannot read: ") + std::strerror(statError));
  if (S_ISDIR(st.st_mode)) fail("is a directory, not a boot image");
  if (!S_ISREG(st.st_mode)) fail("not a regular file: a boot image is a floppy image file");
  const auto size = static_cast<uint64_t>(st.st_size);
  const Format* format = nullptr;
  for (const Format& f : kFormats)
    if (f.bytes == size) format = &f;
  if (!format)
    fail("not a boot image: " + std::to_string(size) +
         " bytes is no floppy's size (360 KB, 720 KB, 1.2 MB, 1.44 MB or 2.88 MB)");
  image_.resize(size);
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::read(fd, image_.data() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(std::string("cannot read: ") + std::strerror(errno));
    if (n == 0) fail("cannot read: the file became shorter while it was read");
    done += size_t(n);
  }
  ::close(fd);
  if (image_[510] != 0x55 || image_[511] != 0xAA) throw LoadError("not a boot image: no 55AAh at the end of sector 0");
  geometry_ = {format->cylinders, format->heads, format->sectors, format->type};
  file_ = std::fopen(path.c_str(), "r+b");
}

BootDisk::~BootDisk() {
  if (file_) std::fclose(file_);
}

uint8_t BootDisk::Transfer(ServiceHost& host, bool write, uint32_t lba, unsigned count, uint32_t linear) {
  const uint32_t total = geometry_.cylinders * geometry_.heads * geometry_.sectors;
  if (count == 0 || lba + count > total) return kNotFound;
  // The diskette's DMA channel counts within one 64 KiB page: a BIOS
  // refuses a transfer across a page's end before it starts, which also
  // keeps it from running round into the vector table.
  if ((linear & 0xFFFF) + uint32_t(count) * kSectorSize > 0x10000) return kDmaBoundary;
  GuestMemory& m = host.Memory();
  uint8_t* disk = image_.data() + size_t(lba) * kSectorSize;
  const size_t bytes = size_t(count) * kSectorSize;
  if (!write) {
    for (size_t i = 0; i < bytes; ++i) m.SetByte(linear + uint32_t(i), disk[i]);
    return kOk;
  }
  if (!file_) return kWriteProtected;
  for (size_t i = 0; i < bytes; ++i) disk[i] = m.Byte(linear + uint32_t(i));
  if (std::fseek(file_, long(lba) * long(kSectorSize), SEEK_SET) != 0 || std::fwrite(disk, 1, bytes, file_) != bytes ||
      std::fflush(file_) != 0)
    return kWriteProtected;
  return kOk;
}

void BootDisk::Service13(ServiceHost& host) {
  CpuBackend& cpu = host.Cpu();
  const uint32_t ax = cpu.Get(Reg::AX), cx = cpu.Get(Reg::CX), dx = cpu.Get(Reg::DX);
  const uint8_t function = Hi(ax), drive = Lo(dx);
  uint8_t result = kBadCommand;
  if (drive == 0) {
    switch (function) {
      case 0x00:  // reset
        result = kOk;
        break;
      case 0x02:    // read
      case 0x03: {  // write
        const unsigned sector = Lo(cx) & 0x3F, head = Hi(dx), cylinder = Hi(cx) | (unsigned(Lo(cx) & 0xC0) << 2);
        if (sector == 0 || sector > geometry_.sectors || head >= geometry_.heads || cylinder >= geometry_.cylinders) {
          result = kNotFound;
          break;
        }
        const uint32_t lba = (cylinder * geometry_.heads + head) * geometry_.sectors + sector - 1;
        const uint32_t linear = Linear(uint16_t(cpu.Get(Reg::ES)), uint16_t(cpu.Get(Reg::BX)));
        result = Transfer(host, function == 0x03, lba, Lo(ax), linear);
        if (result == kOk) {
          cpu.Set(Reg::AX, Lo(ax));  // AH = 0, AL = sectors moved
          host.SetCallerFlag(flag::kCarry, false);
          return;
        }
        break;
      }
      case 0x08: {  // drive parameters
        const unsigned lastCylinder = geometry_.cylinders - 1;
        cpu.Set(Reg::AX, 0);
        cpu.Set(Reg::BX, (cpu.Get(Reg::BX) & 0xFF00) | geometry_.type);
        cpu.Set(Reg::CX, ((lastCylinder & 0xFF) << 8) | ((lastCylinder >> 2) & 0xC0) | geometry_.sectors);
        cpu.Set(Reg::DX, ((geometry_.heads - 1) << 8) | 1);
        cpu.Set(Reg::ES, 0);
        cpu.Set(Reg::DI, 0);
        host.SetCallerFlag(flag::kCarry, false);
        return;
      }
      case 0x15:  // drive type: a floppy drive without change line
        cpu.Set(Reg::AX, (ax & 0x00FF) | 0x0100);
        host.SetCallerFlag(flag::kCarry, false);
        return;
      default: break;
    }
  }
  cpu.Set(Reg::AX, (ax & 0x00FF) | uint32_t(result) << 8);
  host.SetCallerFlag(flag::kCarry, result != kOk);
}

}  // namespace pc
