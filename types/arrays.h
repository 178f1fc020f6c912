// The array templates: an array of elements of type T over one to three index sets, the index
// kinds in the order of the template's name ('S' a string set, 'I' an integer set). Each instance
// names its element type twice (QV_ARRAY_S<QV_PHASETYPE, QV_PHASETYPE>): T is what CreateElement
// makes, E what the lookup answers. The base keeps the elements and follows the index sets; the
// template adds the element factory and the lookup, which answers a Found (types/found.h): null
// for keys that have no element, so every caller tests it, together with the keys asked for. An instance answers its full name as its class name
// (QV_ARRAY_S<QV_PHASETYPE, QV_PHASETYPE>).
#pragma once
#include <type_traits>

#include "kelmoda/arrays.h"
#include "qormexp/class_name.h"
#include "qormexp/matrix.h"
#include "types/element_factory.h"
#include "types/found.h"

namespace qvlib {
inline constexpr char kArrayS[] = "QV_ARRAY_S";
inline constexpr char kArrayI[] = "QV_ARRAY_I";
inline constexpr char kArrayII[] = "QV_ARRAY_II";
inline constexpr char kArrayIS[] = "QV_ARRAY_IS";
inline constexpr char kArraySS[] = "QV_ARRAY_SS";
inline constexpr char kArraySIS[] = "QV_ARRAY_SIS";
inline constexpr char kArrayISS[] = "QV_ARRAY_ISS";
}  // namespace qvlib

#define QV_ARRAY_COMMON(Array, Name)                                                      \
 public:                                                                                  \
  Array() {                                                                               \
    if constexpr (std::is_base_of_v<QV_VarParam, T>) AddTraits(QV_TRAIT_VALUEARRAY);      \
  }                                                                                       \
  Array& operator*() { return *this; }                                                    \
  const char* ClassName() const override { return qv::InstanceName<Name, T, E>::Get(); } \
                                                                                          \
 protected:                                                                               \
  QV_Type* CreateElement() override { return qvlib::NewElement<T>(); }

template <class T, class E>
class QV_ARRAY_S : public QV_BASE_S {
  QV_ARRAY_COMMON(QV_ARRAY_S, qvlib::kArrayS)
 public:
  qvlib::Found<E> operator()(const char* key) const { return {static_cast<E*>(Find(key)), {this, key}}; }
};

template <class T, class E>
class QV_ARRAY_I : public QV_BASE_I {
  QV_ARRAY_COMMON(QV_ARRAY_I, qvlib::kArrayI)
 public:
  qvlib::Found<E> operator()(int key) const { return {static_cast<E*>(Find(key)), {this, key}}; }
};

template <class T, class E>
class QV_ARRAY_II : public QV_BASE_II {
  QV_ARRAY_COMMON(QV_ARRAY_II, qvlib::kArrayII)
 public:
  qvlib::Found<E> operator()(int first, int second) const {
    return {static_cast<E*>(Find(first, second)), {this, first, second}};
  }
};

template <class T, class E>
class QV_ARRAY_IS : public QV_BASE_IS {
  QV_ARRAY_COMMON(QV_ARRAY_IS, qvlib::kArrayIS)
 public:
  qvlib::Found<E> operator()(int first, const char* second) const {
    return {static_cast<E*>(Find(first, second)), {this, first, second}};
  }
};

template <class T, class E>
class QV_ARRAY_SS : public QV_BASE_SS {
  QV_ARRAY_COMMON(QV_ARRAY_SS, qvlib::kArraySS)
 public:
  qvlib::Found<E> operator()(const char* first, const char* second) const {
    return {static_cast<E*>(Find(first, second)), {this, first, second}};
  }
};

template <class T, class E>
class QV_ARRAY_SIS : public QV_BASE_SIS {
  QV_ARRAY_COMMON(QV_ARRAY_SIS, qvlib::kArraySIS)
 public:
  qvlib::Found<E> operator()(const char* first, int second, const char* third) const {
    return {static_cast<E*>(Find(first, second, third)), {this, first, second, third}};
  }
};

// No lookup: its elements are reached through the tree.
template <class T, class E>
class QV_ARRAY_ISS : public QV_BASE_ISS {
  QV_ARRAY_COMMON(QV_ARRAY_ISS, qvlib::kArrayISS)
};

#undef QV_ARRAY_COMMON
