// Memory that runs out inside an operation. The framework's operations that a model library calls
// hand it no exception: a std::bad_alloc thrown inside one (by a container of the framework or by
// the runtime) is reported as the failure of the step (qv::ReportFailure, "out of memory") and the
// operation answers as it answers any failure, leaving what it holds whole. The host then ends
// the step with exit 1. Constructors, which have no answer, throw; the library's own operations
// (its lifecycle steps, factories and default records) catch what they throw the same way, so
// nothing crosses the library's boundary as an exception.
#pragma once
#include <new>

namespace qv {

// Whether a system call's error is the machine's: memory or descriptors that ran out.
bool MachineRanOut(int error);

// Reports exhausted memory as the failure of the step in progress.
void ReportExhaustion() noexcept;

// Runs an operation; memory that runs out inside it is reported and the answer is failure.
template <class Result, class Operation>
Result Guarded(Result failure, Operation&& operation) noexcept {
  try {
    return operation();
  } catch (const std::bad_alloc&) {
    ReportExhaustion();
    return failure;
  }
}

// The same for an operation without an answer.
template <class Operation>
void Guarded(Operation&& operation) noexcept {
  try {
    operation();
  } catch (const std::bad_alloc&) {
    ReportExhaustion();
  }
}

}  // namespace qv
