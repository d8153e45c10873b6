#include "pc/models/Clock.h"

#include <time.h>

#include <cmath>
#include <cstring>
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
    : planner_(model), hz_(uint64_t(std::llround(mhz * 1e6))), recent_(new Recent[kRecent]), slots_(new Slot[kSlots]) {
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

void VirtualClock::SettlePending(uint32_t firstLength, uint32_t firstComponents, uint32_t linear) {
  const bool taken = !pending_.conditional || linear != pending_.fallthrough;
  CountValues v{};
  v[size_t(CountVar::M)] = firstLength;
  v[size_t(CountVar::Mc)] = firstComponents;
  const CountFormula& f = taken ? *pending_.taken : *pending_.notTaken;
  cycles_ += f.Evaluate(v) - (taken && pending_.takenConstantCharged ? f.constant : 0);
  pending_.active = false;
}

uint16_t VirtualClock::Enter(uint32_t linear, uint32_t size, const uint8_t* code) {
  entered_ = Find(linear, size, code);
  enteredSlot_ = nullptr;
  enteredLinear_ = linear;
  charged_.entry = nullptr;
  if (pending_.active) SettlePending(entered_->plan.firstLength, entered_->plan.firstComponents, linear);
  return entered_->plan.reads;
}

void VirtualClock::Slot::Keep(const uint8_t* code, uint32_t n) {
  size = uint8_t(n);
  uint8_t b[16] = {};
  std::memcpy(b, code, n);
  std::memcpy(bytes, b, sizeof b);
}

void VirtualClock::EnterInstruction(uint32_t linear, uint32_t size, const uint8_t* code) {
  if (size > 15) size = 15;
  Slot& slot = slots_[SlotOf(linear)];
  if (slot.linear != linear || slot.size != size || std::memcmp(&slot.bytes, code, size) != 0) [[unlikely]] {
    std::string key(reinterpret_cast<const char*>(&linear), sizeof linear);
    key.append(reinterpret_cast<const char*>(code), size);
    auto it = instructions_.find(key);
    if (it == instructions_.end())
      it = instructions_.emplace(std::move(key), Entry{planner_.Analyse(code, linear, size), 0}).first;
    if (slot.entry) slot.entry->executions += slot.executions;
    const BlockPlan& plan = it->second.plan;
    slot.linear = linear;
    slot.Keep(code, size);
    slot.entry = &it->second;
    slot.executions = 0;
    slot.firstLength = plan.firstLength;
    slot.firstComponents = plan.firstComponents;
    slot.simple = !plan.dynamic && !plan.transferEnd && plan.base <= UINT32_MAX;
    for (int i = 0; i < 4; ++i) slot.simple = slot.simple && plan.stackClocks[i] <= UINT16_MAX;
    slot.base = uint32_t(plan.base);
    for (int i = 0; i < 4; ++i) slot.stack[i] = uint16_t(plan.stackClocks[i]);
  }
  EnterSlot(slot, linear);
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
  charged_.single = false;
  if (e->plan.dynamic) {
    cycles_ += SettleSteps(e->plan, planner_.MasksShiftCount(), planner_.Bus(), cycles_, steps_);
  } else {
    cycles_ += e->plan.base + (regs ? e->plan.stackClocks[regs[4] & 3] : 0);
  }
  if (e->plan.transferEnd) Transfer(e->plan);
  charged_.clocks = cycles_ - start;
}

void VirtualClock::Transfer(const BlockPlan& plan) {
  pending_.active = true;
  pending_.conditional = plan.conditionalEnd;
  pending_.fallthrough = plan.fallthrough;
  pending_.taken = &plan.taken;
  pending_.notTaken = &plan.notTaken;
  // Only the part that depends on the instruction reached waits.
  pending_.takenConstantCharged = !plan.conditionalEnd;
  if (!plan.conditionalEnd) cycles_ += plan.taken.constant;
}

void VirtualClock::ChargeDynamic(Slot& slot, const uint32_t* regs) {
  Entry* e = slot.entry;
  const uint64_t start = cycles_;
  charged_.entry = e;
  charged_.linear = enteredLinear_;
  charged_.single = true;
  charged_.fpuFreeAt = steps_.fpuFreeAt;
  const BlockPlan& plan = e->plan;
  if (plan.dynamic) {
    // Every register is known: the counts follow from the operands the
    // instruction has.
    StepState state;
    for (int i = 0; i < 8; ++i) state.reg[i] = regs[i];
    state.fpuFreeAt = steps_.fpuFreeAt;
    cycles_ += SettleSteps(plan, planner_.MasksShiftCount(), planner_.Bus(), cycles_, state);
    steps_.fpuFreeAt = state.fpuFreeAt;
    steps_.unsettled += state.unsettled;
  } else {
    cycles_ += plan.base + plan.stackClocks[regs[4] & 3];
  }
  if (plan.transferEnd) Transfer(plan);
  charged_.clocks = cycles_ - start;
}

void VirtualClock::CutShort(uint32_t linear) {
  Entry* e = charged_.entry;
  charged_.entry = nullptr;
  if (!e || linear < charged_.linear) return;
  if (charged_.single) {
    // The one instruction charged did not complete.
    if (linear != charged_.linear) return;
    steps_.fpuFreeAt = charged_.fpuFreeAt;
    cycles_ -= charged_.clocks;
    pending_.active = false;
    ++cutInstructions_;
    return;
  }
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
  pending_.taken = &planner_.Acknowledge();
  pending_.takenConstantCharged = false;
}

uint64_t VirtualClock::Instructions() const {
  uint64_t n = 0;
  for (const auto& [key, e] : blocks_) n += e.executions * e.plan.instructions;
  for (const auto& [key, e] : instructions_) n += e.executions * e.plan.instructions;
  for (size_t i = 0; i < kSlots; ++i)
    if (slots_[i].entry) n += slots_[i].executions * slots_[i].entry->plan.instructions;
  return n - cutInstructions_;
}

std::unordered_map<std::string, uint64_t> VirtualClock::FormCounts(std::vector<std::string> BlockPlan::*forms) const {
  std::unordered_map<std::string, uint64_t> out;
  auto add = [&](const auto& entries) {
    for (const auto& [key, e] : entries)
      if (e.executions)
        for (const std::string& form : e.plan.*forms) out[form] += e.executions;
  };
  add(blocks_);
  add(instructions_);
  for (size_t i = 0; i < kSlots; ++i)
    if (slots_[i].entry && slots_[i].executions)
      for (const std::string& form : slots_[i].entry->plan.*forms) out[form] += slots_[i].executions;
  return out;
}

}  // namespace pc
