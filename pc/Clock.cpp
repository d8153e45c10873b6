#include "pc/Clock.h"

#include <time.h>

#include <cmath>
#include <stdexcept>

#include "pc/Pit8254.h"

namespace pc {
namespace {
using u128 = unsigned __int128;
constexpr uint64_t kNsPerS = 1000000000;
}  // namespace

uint64_t RealClock::HostNow() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * kNsPerS + uint64_t(ts.tv_nsec);
}

RealClock::RealClock() : start_(HostNow()) {}

uint64_t RealClock::Ns() const { return HostNow() - start_; }

uint64_t RealClock::PitCounts() const { return uint64_t(u128(Ns()) * Pit8254::kInputHz / kNsPerS); }

uint64_t RealClock::NsAtPit(uint64_t count) {
  return uint64_t((u128(count) * kNsPerS + Pit8254::kInputHz - 1) / Pit8254::kInputHz);
}

VirtualClock::VirtualClock(CpuModel model, double mhz)
    : table_(model), hz_(uint64_t(std::llround(mhz * 1e6))), recent_(new Recent[kRecent]) {
  if (hz_ == 0) throw std::invalid_argument("--mhz must be positive");
}

uint64_t VirtualClock::Ns() const { return uint64_t(u128(cycles_) * kNsPerS / hz_); }

uint64_t VirtualClock::PitCounts() const { return uint64_t(u128(cycles_) * Pit8254::kInputHz / hz_); }

uint64_t VirtualClock::CyclesAtPit(uint64_t count) const {
  if (count == UINT64_MAX) return UINT64_MAX;
  return uint64_t((u128(count) * hz_ + Pit8254::kInputHz - 1) / Pit8254::kInputHz);
}

uint64_t VirtualClock::CyclesAtNs(uint64_t ns) const {
  return uint64_t((u128(ns) * hz_ + kNsPerS - 1) / kNsPerS);
}

void VirtualClock::Charge(uint32_t linear, uint32_t size, const uint8_t* code) {
  const uint64_t key = uint64_t(linear) << 16 | (size & 0xFFFF);
  Recent& r = recent_[(linear ^ (linear >> 13) ^ size) & (kRecent - 1)];
  Entry* e;
  if (r.key == key) {
    e = r.entry;
  } else {
    auto it = blocks_.find(key);
    if (it == blocks_.end()) it = blocks_.emplace(key, Entry{table_.Analyse(code, linear, size), 0}).first;
    e = &it->second;
    r.key = key;
    r.entry = e;
  }
  ++e->executions;
  cycles_ += e->cost.base;
  if (e->cost.conditionalEnd) pending_ = e;
}

uint64_t VirtualClock::Instructions() const {
  uint64_t n = 0;
  for (const auto& [key, e] : blocks_) n += e.executions * e.cost.instructions;
  return n;
}

std::unordered_map<std::string, uint64_t> VirtualClock::Unlisted() const {
  std::unordered_map<std::string, uint64_t> out;
  for (const auto& [key, e] : blocks_)
    for (uint16_t id : e.cost.unlisted)
      if (e.executions) out[id ? table_.Mnemonic(id) : "(undecodable)"] += e.executions;
  return out;
}

}  // namespace pc
