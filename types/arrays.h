// The array templates: an array of elements of type T over one to three index sets, the index
// kinds in the order of the template's name ('S' a string set, 'I' an integer set). Each instance
// names its element type twice (QV_ARRAY_S<QV_PHASETYPE, QV_PHASETYPE>): T is what CreateElement
// makes, E what the lookup answers. The base keeps the elements and follows the index sets; the
// template adds the element factory and the lookup, which answers null for a key that has no
// element, so every caller tests it.
#pragma once
#include "kelmoda/arrays.h"
#include "qormexp/matrix.h"
#include "types/element_factory.h"

#define QV_ARRAY_COMMON(Array, Name)                                 \
 public:                                                             \
  Array& operator*() { return *this; }                               \
  const char* ClassName() const override { return Name; }            \
                                                                     \
 protected:                                                          \
  QV_Type* CreateElement() override { return qvlib::NewElement<T>(); }

template <class T, class E>
class QV_ARRAY_S : public QV_BASE_S {
  QV_ARRAY_COMMON(QV_ARRAY_S, "QV_ARRAY_S")
 public:
  E* operator()(const char* key) const { return static_cast<E*>(Find(key)); }
};

template <class T, class E>
class QV_ARRAY_I : public QV_BASE_I {
  QV_ARRAY_COMMON(QV_ARRAY_I, "QV_ARRAY_I")
 public:
  E* operator()(int key) const { return static_cast<E*>(Find(key)); }
};

template <class T, class E>
class QV_ARRAY_II : public QV_BASE_II {
  QV_ARRAY_COMMON(QV_ARRAY_II, "QV_ARRAY_II")
 public:
  E* operator()(int first, int second) const { return static_cast<E*>(Find(first, second)); }
};

template <class T, class E>
class QV_ARRAY_IS : public QV_BASE_IS {
  QV_ARRAY_COMMON(QV_ARRAY_IS, "QV_ARRAY_IS")
 public:
  E* operator()(int first, const char* second) const { return static_cast<E*>(Find(first, second)); }
};

template <class T, class E>
class QV_ARRAY_SS : public QV_BASE_SS {
  QV_ARRAY_COMMON(QV_ARRAY_SS, "QV_ARRAY_SS")
 public:
  E* operator()(const char* first, const char* second) const { return static_cast<E*>(Find(first, second)); }
};

template <class T, class E>
class QV_ARRAY_SIS : public QV_BASE_SIS {
  QV_ARRAY_COMMON(QV_ARRAY_SIS, "QV_ARRAY_SIS")
 public:
  E* operator()(const char* first, int second, const char* third) const {
    return static_cast<E*>(Find(first, second, third));
  }
};

// No lookup: its elements are reached through the tree.
template <class T, class E>
class QV_ARRAY_ISS : public QV_BASE_ISS {
  QV_ARRAY_COMMON(QV_ARRAY_ISS, "QV_ARRAY_ISS")
};

#undef QV_ARRAY_COMMON
