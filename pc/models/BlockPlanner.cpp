#include "pc/models/BlockPlanner.h"

#include "pc/models/BlockCharge.h"

#include <capstone/capstone.h>

#include <stdexcept>

namespace pc {

// The tables, embedded at build time from pc/models/*.tsv.
extern const uint8_t kCountTableUniform[], kCountTable8086[], kCountTable80186[], kCountTable80286[],
    kCountTable80386[], kCountTable80486[];
extern const size_t kCountTableUniformSize, kCountTable8086Size, kCountTable80186Size, kCountTable80286Size,
    kCountTable80386Size, kCountTable80486Size;

namespace {

struct ModelEntry {
  CpuModel model;
  const uint8_t* table;
  const size_t* size;
};

const ModelEntry kModels[] = {
    {CpuModel::Uniform, kCountTableUniform, &kCountTableUniformSize},
    {CpuModel::I8086, kCountTable8086, &kCountTable8086Size},
    {CpuModel::I80186, kCountTable80186, &kCountTable80186Size},
    {CpuModel::I80286, kCountTable80286, &kCountTable80286Size},
    {CpuModel::I80386, kCountTable80386, &kCountTable80386Size},
    {CpuModel::I80486, kCountTable80486, &kCountTable80486Size},
};

const ModelEntry& Entry(CpuModel model) {
  for (const ModelEntry& e : kModels)
    if (e.model == model) return e;
  throw std::logic_error("unknown CPU model");
}

uint16_t GeneralMask(const uint16_t* regs, int n) {
  uint16_t mask = 0;
  for (int i = 0; i < n; ++i)
    if (const GeneralReg g = GeneralOf(regs[i]); g.index != kNoReg) mask |= uint16_t(1 << g.index);
  return mask;
}

// General registers an instruction reads and may write, a bit per encoding
// index; all of them where Capstone cannot tell.
void Access(csh h, const cs_insn& in, uint16_t& reads, uint16_t& writes) {
  cs_regs read, written;
  uint8_t nRead = 0, nWritten = 0;
  if (cs_regs_access(h, &in, read, &nRead, written, &nWritten) != CS_ERR_OK) {
    reads = writes = 0xFF;
    return;
  }
  reads = GeneralMask(read, nRead);
  writes = GeneralMask(written, nWritten);
}

bool UsesAny(const CountRow& row, CountVar v) {
  return row.clocks.Uses(v) || (row.notTaken && row.notTaken->Uses(v)) || (row.fpu && row.fpu->Uses(v));
}

// The formula with every variable but m and mc replaced by its value.
CountFormula Partial(const CountFormula& f, const CountValues& v) {
  CountFormula out;
  CountValues rest = v;
  rest[size_t(CountVar::M)] = rest[size_t(CountVar::Mc)] = 0;
  out.constant = f.Evaluate(rest);
  out.factor[size_t(CountVar::M)] = f.factor[size_t(CountVar::M)];
  out.factor[size_t(CountVar::Mc)] = f.factor[size_t(CountVar::Mc)];
  return out;
}

}  // namespace

std::string_view CpuModelTable(CpuModel model) {
  const ModelEntry& e = Entry(model);
  return std::string_view(reinterpret_cast<const char*>(e.table), *e.size);
}

BlockPlanner::BlockPlanner(CpuModel model) : model_(model) {
  table_ = std::make_unique<CountTable>(std::string(CpuModelName(model)) + ".tsv", CpuModelTable(model));
  default_ = table_->Find("default");
  if (!default_) throw std::invalid_argument(std::string(CpuModelName(model)) + ".tsv: no default row");
  const CountRow* ack = table_->Find("ack");
  if (!ack) throw std::invalid_argument(std::string(CpuModelName(model)) + ".tsv: no ack row");
  ack_ = ack->clocks;
  auto rule = [&](const char* name) {
    const CountRow* r = table_->Find(name);
    if (r && !r->clocks.Fixed())
      throw std::invalid_argument(std::string(CpuModelName(model)) + ".tsv: the " + name + " row takes no variables");
    return r ? r->clocks.constant : 0;
  };
  bus_ = {rule("baseindex"), rule("oddstack"), rule("misaligned")};
  csh h;
  if (cs_open(CS_ARCH_X86, CS_MODE_16, &h) != CS_ERR_OK) throw std::runtime_error("capstone: cannot open");
  cs_option(h, CS_OPT_DETAIL, CS_OPT_ON);
  handle_ = h;
}

BlockPlanner::~BlockPlanner() {
  csh h = handle_;
  cs_close(&h);
}

BlockPlan BlockPlanner::Analyse(const uint8_t* code, uint32_t linear, uint32_t size) const {
  BlockPlan plan;
  plan.fallthrough = linear + size;
  cs_insn* insns = nullptr;
  const size_t count = cs_disasm(handle_, code, size, linear, 0, &insns);
  uint32_t decoded = 0;
  const bool stackRule = bus_.oddStack || bus_.misaligned;
  bool spMoved = false;  // by an amount the bytes do not fix
  int32_t spDelta = 0;   // since the block's entry
  for (size_t i = 0; i < count; ++i) {
    const cs_insn& in = insns[i];
    decoded += in.size;
    ++plan.instructions;
    PlannedStep step;
    step.form = ClassifyInstruction(handle_, in);
    const InstructionForm& f = step.form;
    step.row = table_->Find(f.key);
    if (!step.row) {
      step.row = default_;
      if (model_ != CpuModel::Uniform) plan.unlisted.push_back(f.key);  // its default is the model
    } else if (!step.row->lacks.empty()) {
      plan.lacking.push_back(f.key + " (" + step.row->lacks + " count)");
    }
    if (i == 0) {
      plan.firstLength = f.length;
      plan.firstComponents = f.components;
    }
    const CountRow& row = *step.row;
    CountValues& v = step.fixed;
    v[size_t(CountVar::Ea)] = EffectiveAddressTime8086(f.mem);
    const bool base = f.mem.base != kNoReg, index = f.mem.index != kNoReg;
    v[size_t(CountVar::Bi)] = base && index;
    v[size_t(CountVar::Ea3)] = base && index && f.mem.hasDisp;
    if (f.shiftImm >= 0) v[size_t(CountVar::N)] = uint32_t(f.shiftImm) & (MasksShiftCount() ? 31 : 255);
    if (f.id == X86_INS_ENTER) v[size_t(CountVar::N)] = f.enterLevel;
    if (f.id == X86_INS_IMUL && f.opCount == 3 && f.ops[2].type == FormOperand::Imm) {
      const int64_t m = f.ops[2].imm;  // the immediate is the multiplier
      v[size_t(CountVar::Early)] = EarlyOut(uint32_t(m < 0 ? -m : m));
    }
    const bool wordAccess = f.mem.present && f.mem.size >= 2;
    if (wordAccess && !base && !index) v[size_t(CountVar::Odd)] = uint32_t(f.mem.disp) & 1;
    if (f.mem.present && base && index) step.busClocks += bus_.baseIndex;
    if (wordAccess && !base && !index) step.busClocks += OperandClocks(f.mem, uint32_t(f.mem.disp) & 0xFFFF, bus_);
    const bool stackState = stackRule && f.stack.count && (spMoved || f.stack.fromBp);
    step.needsState = (UsesAny(row, CountVar::Odd) && wordAccess && (base || index)) ||
                      (bus_.misaligned && wordAccess && (base || index)) || stackState ||
                      (UsesAny(row, CountVar::N) && (f.shiftByCl || f.rep)) || UsesAny(row, CountVar::Ones) ||
                      UsesAny(row, CountVar::Qones) || UsesAny(row, CountVar::Early) || (f.x87 && row.fpu) ||
                      (f.fwait && row.fpu);
    uint16_t reads = 0;
    Access(handle_, in, reads, step.writes);
    if (stackRule && f.stack.count) {
      reads |= uint16_t(1 << (f.stack.fromBp ? 5 : 4));
      for (uint32_t r = 0; r < 4; ++r) plan.stackClocks[r] += StackClocks(f.stack, r + uint32_t(spDelta), bus_);
    }
    if (f.movesSp) spDelta += f.spDelta;
    else if (step.writes & (1 << 4)) spMoved = true;
    plan.reads |= reads;
    if (step.needsState) plan.dynamic = true;
    const bool last = i + 1 == count;
    if (last && f.transfer != Transfer::None) {
      plan.transferEnd = true;
      plan.conditionalEnd = f.transfer == Transfer::Conditional;
      plan.taken = Partial(row.clocks, v);
      plan.notTaken = Partial(row.notTaken ? *row.notTaken : row.clocks, v);
      plan.taken.constant += step.busClocks;
      plan.notTaken.constant += step.busClocks;
    } else {
      step.fixedClocks = row.clocks.Evaluate(v) + step.busClocks;
      plan.base += step.fixedClocks;
    }
    plan.steps.push_back(std::move(step));
  }
  if (insns) cs_free(insns, count);
  // Bytes Capstone could not decode still ran as something: one default
  // instruction each run of them.
  if (decoded < size) {
    ++plan.instructions;
    plan.base += DefaultCost();
    plan.unlisted.push_back("(undecodable)");
  }
  if (!plan.dynamic) {
    // The steps stay for a block cut short by a fault (VirtualClock::CutShort).
    const uint32_t* c = plan.stackClocks;
    plan.reads = c[0] || c[1] || c[2] || c[3] ? 1 << 4 : 0;
  }
  return plan;
}

}  // namespace pc
