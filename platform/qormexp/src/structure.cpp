// The structure recorder: the structure pass's declarations, kept in the model's EquationLog.
#include "qormexp/equations.h"
#include "qormexp/exhaustion.h"
#include "qormexp/model.h"

int QV_ModelType::m_stLastGroup = 0;

QV_ModelType::QV_ModelType() : log_(std::make_unique<qv::EquationLog>()) { AddTraits(kTrait); }
QV_ModelType::~QV_ModelType() = default;

namespace qv {
void EquationLog::ClearStructure() {
  structure.clear();
  nonzeroArena.clear();
  currentGroup = 0;
  localCount = 0;
  localCountSet = false;
  conditionals = 0;
  pass = kStructure;
}
}  // namespace qv

namespace {
// The declaration that AddNonZero fills; a non-zero before any SetGroupLimits opens one in the
// current group, so nothing is lost and the host's check names it.
qv::StructureRow& Current(qv::EquationLog& log) {
  if (log.structure.empty()) log.structure.push_back(qv::StructureRow{log.currentGroup, {}});
  return log.structure.back();
}
}  // namespace

void QV_ModelType::SetGroupLimits(int group) {
  qv::Guarded([&] {
    log_->pass = qv::EquationLog::kStructure;
    log_->currentGroup = group;
    log_->structure.push_back(qv::StructureRow{group, {}});
  });
}

// Past the room the host gave, a non-zero is counted and not kept: the host then ends the job.
void QV_ModelType::AddNonZero(QV_VarParam& member) {
  qv::Guarded([&] {
    if (++m_nonZeroCount <= log_->nonZeroRoom) log_->nonzeroArena.Append(Current(*log_).nonzeros, &member);
  });
}

void QV_ModelType::AddNonZero(QV_SetIter&) {
  qv::Guarded([&] {
    if (++m_nonZeroCount <= log_->nonZeroRoom) log_->nonzeroArena.Append(Current(*log_).nonzeros, nullptr);
  });
}

void QV_ModelType::DeclareProcedureEquations(int equations) {
  qv::Guarded([&] {
    qv::StructureRow& row = Current(*log_);
    row.procedure = true;
    row.equations = equations;
  });
}

int QV_ModelType::SetLocalEqnCount(int count) {
  log_->localCount = count;
  log_->localCountSet = true;
  return count;
}
