/*
 * Adapts the typed lookups of each array class to the one text-keyed search of QV_Matrix. SetDim
 * passes the index sets on in index order, and Find builds its keys in that same order, so the two
 * must stay in step: a key is matched to its set by position alone.
 */
#include "kelmoda/arrays.h"

#include <string>
#include <string_view>

namespace {
// A string_view made from a null pointer is undefined behaviour, so the string lookups test their
// keys with this before building any view.
bool Given(const char* k) { return k != nullptr; }
}  // namespace

QV_BASE_II::QV_BASE_II() : QV_Matrix("II") {}
QV_BASE_II::~QV_BASE_II() = default;
void QV_BASE_II::SetDim(QV_VarParam& a, QV_VarParam& b) {
  QV_VarParam* sets[] = {&a, &b};
  SetDimensions(sets, 2);
}
QV_Type* QV_BASE_II::Find(int a, int b) const {
  // The integer keys are named locals so that they outlive the views taken from them until
  // FindKeys returns.
  const qv::IntegerKey ka(a), kb(b);
  const std::string_view keys[] = {ka.view(), kb.view()};
  return FindKeys(keys, 2);
}

QV_BASE_IS::QV_BASE_IS() : QV_Matrix("IS") {}
QV_BASE_IS::~QV_BASE_IS() = default;
void QV_BASE_IS::SetDim(QV_VarParam& a, QV_VarParam& b) {
  QV_VarParam* sets[] = {&a, &b};
  SetDimensions(sets, 2);
}
QV_Type* QV_BASE_IS::Find(int a, const char* b) const {
  if (!Given(b)) return nullptr;
  const qv::IntegerKey ka(a);
  const std::string_view keys[] = {ka.view(), b};
  return FindKeys(keys, 2);
}

QV_BASE_SS::QV_BASE_SS() : QV_Matrix("SS") {}
QV_BASE_SS::~QV_BASE_SS() = default;
void QV_BASE_SS::SetDim(QV_VarParam& a, QV_VarParam& b) {
  QV_VarParam* sets[] = {&a, &b};
  SetDimensions(sets, 2);
}
QV_Type* QV_BASE_SS::Find(const char* a, const char* b) const {
  if (!Given(a) || !Given(b)) return nullptr;
  const std::string_view keys[] = {a, b};
  return FindKeys(keys, 2);
}

QV_BASE_SIS::QV_BASE_SIS() : QV_Matrix("SIS") {}
QV_BASE_SIS::~QV_BASE_SIS() = default;
void QV_BASE_SIS::SetDim(QV_VarParam& a, QV_VarParam& b, QV_VarParam& c) {
  QV_VarParam* sets[] = {&a, &b, &c};
  SetDimensions(sets, 3);
}
QV_Type* QV_BASE_SIS::Find(const char* a, int b, const char* c) const {
  // Only the outer keys can be null. Find("A", 2, "B") goes on with three keys in the order A, the
  // key made from 2, B; a null at either end answers null without a search.
  if (!Given(a) || !Given(c)) return nullptr;
  const qv::IntegerKey kb(b);
  const std::string_view keys[] = {a, kb.view(), c};
  return FindKeys(keys, 3);
}

QV_BASE_ISS::QV_BASE_ISS() : QV_Matrix("ISS") {}
QV_BASE_ISS::~QV_BASE_ISS() = default;
void QV_BASE_ISS::SetDim(QV_VarParam& a, QV_VarParam& b, QV_VarParam& c) {
  QV_VarParam* sets[] = {&a, &b, &c};
  SetDimensions(sets, 3);
}
