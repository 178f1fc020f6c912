// Iterators over set values. An iterator keeps its own copy of the set value, so the set it was
// made from may change (or its value be read again) while the loop runs. The first Next() makes
// the first element current; Next() is false past the last element.
#pragma once
#include "qormexp/value.h"

class QV_SetIter {
 public:
  explicit QV_SetIter(const KXValue& set);
  QV_SetIter(const QV_SetIter&) = delete;
  QV_SetIter& operator=(const QV_SetIter&) = delete;
  virtual ~QV_SetIter();

  bool Next();
  int Elements() const;
  // The current element: of a string set as its text, of an integer set as its number; the
  // other form, and any form before the first or after the last Next(), is "" or 0.
  const char* String() const;
  int Integer() const;

 private:
  bool Current() const;

  KXValue set_;
  int position_ = -1;
};

class QV_StringSetIter : public QV_SetIter {
 public:
  explicit QV_StringSetIter(const KXValue& set) : QV_SetIter(set) {}
  QV_StringSetIter& operator*() { return *this; }
  const char* v() const { return String(); }
  const char* fv() const { return String(); }
};

class QV_IntegerSetIter : public QV_SetIter {
 public:
  explicit QV_IntegerSetIter(const KXValue& set) : QV_SetIter(set) {}
  QV_IntegerSetIter& operator*() { return *this; }
  int v() const { return Integer(); }
  int fv() const { return Integer(); }
};
