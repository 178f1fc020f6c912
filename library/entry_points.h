// The library's exported entry points: one factory and one property-info record per model type.
#pragma once

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

class QV_ModelType;

// The property-info record of a model type: 8 bytes, all zero, static.
struct QV_PropertyInfoRecord {
  unsigned char bytes[8];
};

class QV_VarParam;

// The type catalogue, for the host: the number of type classes, and a new object of the index-th
// class (0-based, in the catalogue's fixed order), constructed with the given construct flag and
// freed with delete. Null for an index outside the catalogue or when the allocation fails.
QV_EXPORT int TypeClassCount();
QV_EXPORT QV_VarParam* TypeClassFactory(int index, bool construct);
