// The base library's array bases over two and three index sets ('I' an integer set, 'S' a string
// set, in the order of the class name). Find takes one key per index, in the same order, and
// answers null for keys that are not in the sets.
#pragma once
#include "qormexp/matrix.h"

class QV_BASE_II : public QV_Matrix {
 public:
  QV_BASE_II();
  ~QV_BASE_II() override;
  void SetDim(QV_VarParam& first, QV_VarParam& second);
  QV_Type* Find(int first, int second) const;
};

class QV_BASE_IS : public QV_Matrix {
 public:
  QV_BASE_IS();
  ~QV_BASE_IS() override;
  void SetDim(QV_VarParam& first, QV_VarParam& second);
  QV_Type* Find(int first, const char* second) const;
};

class QV_BASE_SS : public QV_Matrix {
 public:
  QV_BASE_SS();
  ~QV_BASE_SS() override;
  void SetDim(QV_VarParam& first, QV_VarParam& second);
  QV_Type* Find(const char* first, const char* second) const;
};

class QV_BASE_SIS : public QV_Matrix {
 public:
  QV_BASE_SIS();
  ~QV_BASE_SIS() override;
  void SetDim(QV_VarParam& first, QV_VarParam& second, QV_VarParam& third);
  QV_Type* Find(const char* first, int second, const char* third) const;
};

// Its elements are reached through the tree ("PROXANAL(1)(COAL)(ASH)"); it has no Find.
class QV_BASE_ISS : public QV_Matrix {
 public:
  QV_BASE_ISS();
  ~QV_BASE_ISS() override;
  void SetDim(QV_VarParam& first, QV_VarParam& second, QV_VarParam& third);
};
