// Static data the host reads from the library file without calling its code: per model type a
// compatibility value (6) and a 55-value Jacobian data table. The compatibility value is followed
// by zero padding to the next 16-byte boundary, where the table starts; both exported names point
// into one record, so that layout holds.
//
// The tables' content is the host's and opaque to the library, which never reads it. All four
// share their first 23 and last 16 values and differ in the 16 between; every value lies within
// -128 to 255. We fill them from a small keystream (a 32-bit linear congruential generator): the
// shared parts from a fixed seed, the middle part from a seed taken from the model type's name.
#include <array>
#include <cstdint>

namespace {

constexpr int kJacDataSize = 55;
constexpr int kSharedHead = 23;
constexpr int kSharedTail = 16;

struct ModelData {
  std::int32_t compatibility;
  std::int32_t padding[3];
  std::int32_t jacData[kJacDataSize];
};
static_assert(sizeof(std::int32_t) * 4 == 16, "the table starts at the next 16-byte boundary");

constexpr std::uint32_t Next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// A value within -128 to 255.
constexpr std::int32_t Byte(std::uint32_t bits) { return static_cast<std::int32_t>(bits % 384u) - 128; }

constexpr std::uint32_t NameSeed(const char* name) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (; *name; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
  return h;
}

constexpr ModelData MakeData(const char* model) {
  ModelData d{6, {0, 0, 0}, {}};
  std::uint32_t shared = 0x51A7D00Du;
  std::uint32_t own = NameSeed(model);
  for (int i = 0; i < kJacDataSize; ++i) {
    const bool isShared = i < kSharedHead || i >= kJacDataSize - kSharedTail;
    d.jacData[i] = Byte(isShared ? Next(shared) : Next(own));
  }
  return d;
}

}  // namespace

extern "C" {
extern const ModelData qv_data_TARVO3;
extern const ModelData qv_data_INLETMIXER;
extern const ModelData qv_data_PROPS_TARVO3;
extern const ModelData qv_data_FIRECALCS;
__attribute__((used, aligned(16))) constexpr ModelData qv_data_TARVO3 = MakeData("TARVO3");
__attribute__((used, aligned(16))) constexpr ModelData qv_data_INLETMIXER = MakeData("INLETMIXER");
__attribute__((used, aligned(16))) constexpr ModelData qv_data_PROPS_TARVO3 = MakeData("PROPS_TARVO3");
__attribute__((used, aligned(16))) constexpr ModelData qv_data_FIRECALCS = MakeData("FIRECALCS");
}

// The exported names: the compatibility value at the record's start, the table 16 bytes on.
#define QV_EXPORT_MODEL_DATA(suffix, record)                                   \
  asm(".globl _Compatibility" suffix "\n"                                      \
      ".type _Compatibility" suffix ", @object\n"                              \
      ".size _Compatibility" suffix ", 4\n"                                    \
      ".set _Compatibility" suffix ", " record "\n"                            \
      ".globl _JacData" suffix "\n"                                            \
      ".type _JacData" suffix ", @object\n"                                    \
      ".size _JacData" suffix ", 220\n"                                        \
      ".set _JacData" suffix ", " record " + 16\n");

QV_EXPORT_MODEL_DATA("", "qv_data_TARVO3")
QV_EXPORT_MODEL_DATA("INLETMIXER", "qv_data_INLETMIXER")
QV_EXPORT_MODEL_DATA("PROPS_TARVO3", "qv_data_PROPS_TARVO3")
QV_EXPORT_MODEL_DATA("FIRECALCS", "qv_data_FIRECALCS")
