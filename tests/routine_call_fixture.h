// Calls a routine of the routine libraries the way a procedure object does: a packed block of
// 8-byte words with one-based start words, the extents, the counts and the call type.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "qormexp/procedure.h"
#include "qormexp/routine.h"

namespace qvtest {

// One input: a real, an integer, a string or a real array.
struct In {
  enum Kind { R, I, S, A } kind = R;
  double real = 0.0;
  long long integer = 0;
  const char* text = "";
  std::vector<double> reals;
};
inline In Real(double x) { return In{In::R, x, 0, "", {}}; }
inline In Int(long long k) { return In{In::I, 0.0, k, "", {}}; }
inline In Str(const char* s) { return In{In::S, 0.0, 0, s, {}}; }
inline In Reals(std::vector<double> xs) { return In{In::A, 0.0, 0, "", std::move(xs)}; }

struct Result {
  long long ifail = 1;
  std::vector<double> outputs;      // every output value in order
  std::vector<double> derivatives;  // nOut x nIn, output by output (call type 4)
};

// outputs: one extent per output argument, -1 for a scalar. nInOverride replaces the input count.
// word: the word the framework keeps for one object's routine across its calls (a fresh one when
// null).
inline Result CallRoutine(QV_RoutineFunction routine, const std::vector<In>& inputs, const std::vector<long long>& outputs,
                          long long callType = 0, long long mode = 2, long long nInOverride = -1,
                          long long* word = nullptr) {
  std::vector<long long> dims, starts, outStarts;
  long long words = 0, nIn = 0, nOut = 0;
  for (const In& in : inputs) {
    starts.push_back(words + 1);
    if (in.kind == In::S) {
      words += 5;
    } else if (in.kind == In::A) {
      dims.push_back(static_cast<long long>(in.reals.size()));
      words += static_cast<long long>(in.reals.size());
    } else {
      words += 1;
    }
    nIn += in.kind == In::A ? static_cast<long long>(in.reals.size()) : 1;
  }
  const std::size_t firstOutDim = dims.size();
  for (long long extent : outputs) {
    outStarts.push_back(words + 1);
    if (extent >= 0) dims.push_back(extent);
    words += extent >= 0 ? extent : 1;
    nOut += extent >= 0 ? extent : 1;
  }
  dims.push_back(0);
  std::vector<double> block(static_cast<std::size_t>(words > 0 ? words : 1), 0.0);
  char* bytes = reinterpret_cast<char*>(block.data());
  for (std::size_t k = 0; k < inputs.size(); ++k) {
    char* at = bytes + 8 * (starts[k] - 1);
    const In& in = inputs[k];
    switch (in.kind) {
      case In::R: std::memcpy(at, &in.real, 8); break;
      case In::I: std::memcpy(at, &in.integer, 8); break;
      case In::S: {
        std::memset(at, ' ', 40);
        std::memcpy(at, in.text, std::min<std::size_t>(40, std::strlen(in.text)));
        break;
      }
      case In::A:
        if (!in.reals.empty()) std::memcpy(at, in.reals.data(), 8 * in.reals.size());
        break;
    }
  }
  if (starts.empty()) starts.push_back(0);
  if (outStarts.empty()) outStarts.push_back(0);
  Result r;
  r.derivatives.assign(static_cast<std::size_t>(nIn * nOut > 0 ? nIn * nOut : 1), -7.0);
  long long fresh = 0;
  const long long countIn = nInOverride >= 0 ? nInOverride : nIn;
  routine(block.data(), dims.data(), block.data(), dims.data() + firstOutDim, starts.data(), outStarts.data(),
          &r.ifail, word ? word : &fresh, nullptr, &mode, r.derivatives.data(), &nOut, &countIn, &callType);
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const long long n = outputs[k] >= 0 ? outputs[k] : 1;
    for (long long e = 0; e < n; ++e) r.outputs.push_back(block[static_cast<std::size_t>(outStarts[k] - 1 + e)]);
  }
  r.derivatives.resize(static_cast<std::size_t>(nIn * nOut));
  return r;
}

inline QV_RoutineFunction Routine(const char* library, const char* entry) {
  int status = 0;
  const char* why = nullptr;
  return qv::FindRoutine(library, entry, &status, &why);
}

}  // namespace qvtest
