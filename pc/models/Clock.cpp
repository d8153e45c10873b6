#include "pc/models/Clock.h"

#include <time.h>

#include <cmath>
#include <stdexcept>

#include "pc/devices/Pit8254.h"

namespace pc {
namespace {
using u128 = unsigned __int128;
constexpr uint64_t kNsPerS = 1000000000;
constexpr StackAccess kInterruptFrame{3, 2, -6, false};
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
    : planner_(model), hz_(uint64_t(std::llround(mhz * 1e6))), recent_(new Recent[kRecent]) {
  if (hz_ == 0) throw std::invalid_argument("--mhz must be positive");
}

uint64_t VirtualClock::Ns() const { return uint64_t(u128(cycles_) * kNsPerS / hz_); }

uint64_t VirtualClock::PitCounts() const { return uint64_t(u128(cycles_) * Pit8254::kInputHz / hz_); }

uint64_t VirtualClock::CyclesAtPit(uint64_t count) const {
  if (count == UINT64_MAX) return UINT64_MAX;
  return uint64_t((u128(count) * hz_ + Pit8254::kInputHz - 1) / Pit8254::kInputHz);
}

uint64_t VirtualClock::CyclesAtNs(uint64_t ns) const { return uint64_t((u128(ns) * hz_ + kNsPerS - 1) / kNsPerS); }

VirtualClock::Entry* VirtualClock::Find(uint32_t linear, uint32_t size, const uint8_t* code) {
  const uint64_t key = uint64_t(linear) << 16 | (size & 0xFFFF);
  Recent& r = recent_[(linear ^ (linear >> 13) ^ size) & (kRecent - 1)];
  if (r.key == key) return r.entry;
  auto it = blocks_.find(key);
  if (it == blocks_.end()) it = blocks_.emplace(key, Entry{planner_.Analyse(code, linear, size), 0}).first;
  r.key = key;
  r.entry = &it->second;
  return r.entry;
}

uint16_t VirtualClock::Enter(uint32_t linear, uint32_t size, const uint8_t* code) {
  entered_ = Find(linear, size, code);
  enteredLinear_ = linear;
  charged_.entry = nullptr;
  if (pending_.active) {
    const bool taken = !pending_.conditional || linear != pending_.fallthrough;
    CountValues v{};
    v[size_t(CountVar::M)] = entered_->plan.firstLength;
    v[size_t(CountVar::Mc)] = entered_->plan.firstComponents;
    cycles_ += (taken ? pending_.taken : pending_.notTaken).Evaluate(v);
    pending_.active = false;
  }
  return entered_->plan.reads;
}

void VirtualClock::Charge(const uint32_t* regs) {
  Entry* e = entered_;
  if (!e) return;
  entered_ = nullptr;
  ++e->executions;
  const uint64_t start = cycles_;
  steps_.known = regs ? e->plan.reads : 0;
  if (regs)
    for (int i = 0; i < 8; ++i) steps_.reg[i] = regs[i];
  charged_.entry = e;
  charged_.linear = enteredLinear_;
  charged_.start = start;
  charged_.entryState = steps_;
  if (e->plan.dynamic) {
    cycles_ += SettleSteps(e->plan, planner_.MasksShiftCount(), planner_.Bus(), cycles_, steps_);
  } else {
    cycles_ += e->plan.base + (regs ? e->plan.stackClocks[regs[4] & 3] : 0);
  }
  if (e->plan.transferEnd) {
    pending_.active = true;
    pending_.conditional = e->plan.conditionalEnd;
    pending_.fallthrough = e->plan.fallthrough;
    pending_.taken = e->plan.taken;
    pending_.notTaken = e->plan.notTaken;
    if (!pending_.conditional) {
      // Only the part that depends on the instruction reached waits.
      cycles_ += pending_.taken.constant;
      pending_.taken.constant = 0;
    }
  }
  charged_.clocks = cycles_ - start;
}

void VirtualClock::CutShort(uint32_t linear) {
  Entry* e = charged_.entry;
  charged_.entry = nullptr;
  if (!e || linear < charged_.linear) return;
  const std::vector<PlannedStep>& steps = e->plan.steps;
  size_t ran = 0;
  for (uint32_t at = charged_.linear; ran < steps.size() && at < linear; ++ran) at += steps[ran].form.length;
  if (ran >= steps.size()) return;  // not an instruction of this block
  // The steps before the faulting one, settled again from the registers at
  // the block's entry; the faulting instruction did not complete.
  StepState state = charged_.entryState;
  const uint64_t clocks = SettleSteps(e->plan, planner_.MasksShiftCount(), planner_.Bus(), charged_.start, state, ran);
  steps_ = state;
  cycles_ -= charged_.clocks - clocks;
  pending_.active = false;
  cutInstructions_ += e->plan.instructions - ran;
}

void VirtualClock::ChargeInterrupt(uint32_t sp) {
  // The block that was about to run is left uncharged: it runs again after
  // the handler. The acknowledge is settled at the handler's first block;
  // its pushes of FLAGS, CS and IP meet the bus now.
  entered_ = nullptr;
  cycles_ += StackClocks(kInterruptFrame, sp, planner_.Bus());
  pending_.active = true;
  pending_.conditional = false;
  pending_.taken = planner_.Acknowledge();
}

uint64_t VirtualClock::Instructions() const {
  uint64_t n = 0;
  for (const auto& [key, e] : blocks_) n += e.executions * e.plan.instructions;
  return n - cutInstructions_;
}

std::unordered_map<std::string, uint64_t> VirtualClock::FormCounts(std::vector<std::string> BlockPlan::*forms) const {
  std::unordered_map<std::string, uint64_t> out;
  for (const auto& [key, e] : blocks_)
    if (e.executions)
      for (const std::string& form : e.plan.*forms) out[form] += e.executions;
  return out;
}

}  // namespace pc
