// A sink of a procedure object's inputs that hands the object no exception: the inputs are
// described by the model library's code, which takes none. Memory that runs out in the sink it
// wraps ends the description there, and exhausted() says so.
#pragma once
#include <new>

#include "qormexp/procedure.h"

namespace qv {

template <class Sink>
class GuardedSink final : public QV_ProcedureInputSink {
 public:
  explicit GuardedSink(Sink& sink) : sink_(sink) {}
  void Variable(const QV_VarParam& v) override {
    Run([&] { sink_.Variable(v); });
  }
  void Integer(long long v) override {
    Run([&] { sink_.Integer(v); });
  }
  void Real(double v) override {
    Run([&] { sink_.Real(v); });
  }
  void String(const char* v) override {
    Run([&] { sink_.String(v); });
  }
  void BeginArray() override {
    Run([&] { sink_.BeginArray(); });
  }
  void EndArray() override {
    Run([&] { sink_.EndArray(); });
  }
  bool exhausted() const { return exhausted_; }

 private:
  template <class Put>
  void Run(Put put) {
    if (exhausted_) return;
    try {
      put();
    } catch (const std::bad_alloc&) {
      exhausted_ = true;
    }
  }
  Sink& sink_;
  bool exhausted_ = false;
};

}  // namespace qv
