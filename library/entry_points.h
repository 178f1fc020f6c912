// The library's exported entry points: one factory and one property-info record per model type.
#pragma once

#define QV_EXPORT extern "C" __attribute__((visibility("default")))

class QV_ModelType;

// The property-info record of a model type: 8 bytes, all zero, static.
struct QV_PropertyInfoRecord {
  unsigned char bytes[8];
};
