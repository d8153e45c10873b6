#include "pc/services/BiosServices.h"

#include "pc/PcError.h"

namespace pc {
namespace {
constexpr uint16_t kEquipment = 0x0020;  // 80x25 colour
constexpr uint16_t kEquipmentX87 = 0x0002;
constexpr uint16_t kMemoryKiB = 640;
}  // namespace

void BiosServices::Reset(bool x87) {
  mem_.SetBdaWord(bda::kEquipment, x87 ? kEquipment | kEquipmentX87 : kEquipment);
  mem_.SetBdaWord(bda::kMemoryKiB, kMemoryKiB);
  mem_.SetBdaWord(bda::kTickCount, 0);
  mem_.SetBdaWord(bda::kTickCount + 2, 0);
}

void BiosServices::Service11(ServiceHost& host) { host.Cpu().Set(Reg::AX, mem_.BdaWord(bda::kEquipment)); }

void BiosServices::Service12(ServiceHost& host) { host.Cpu().Set(Reg::AX, mem_.BdaWord(bda::kMemoryKiB)); }

void BiosServices::Service1A(ServiceHost& host) {
  CpuBackend& cpu = host.Cpu();
  if (Hi(cpu.Get(Reg::AX)) != 0) throw PcError(status::kGuestStuck, "unhandled " + host.Describe(0x1A));
  const uint32_t ticks = mem_.Dword(Linear(kBiosDataSeg, bda::kTickCount));
  cpu.Set(Reg::CX, ticks >> 16);
  cpu.Set(Reg::DX, ticks & 0xFFFF);
  cpu.Set(Reg::AX, mem_.Bda(bda::kMidnight));  // AL: midnight passed; read clears it
  mem_.SetBda(bda::kMidnight, 0);
}

}  // namespace pc
