#include "vessel_geometry.h"

namespace qvr {

namespace {

// Whether text is option, ignoring case; option is in lower case letters only, so that a byte of
// text matches it exactly when the byte with its case bit set does. Compared a byte at a time,
// so that a parse costs the same wherever its text lies (a vectorised comparison takes a slower
// path near a page's end).
bool IsOption(const char* text, const char* option) {
  for (; *option; ++text, ++option)
    if ((*text | 0x20) != *option) return false;
  return *text == '\0';
}

}  // namespace

bool ParseHead(const char* text, Head& head) {
  if (IsOption(text, "flat")) {
    head = Head::Flat;
  } else if (IsOption(text, "elliptical")) {
    head = Head::Elliptical;
  } else if (IsOption(text, "hemispherical")) {
    head = Head::Hemispherical;
  } else {
    return false;
  }
  return true;
}

bool ParseOrientation(const char* text, Orientation& orientation) {
  if (IsOption(text, "vertical")) {
    orientation = Orientation::Vertical;
  } else if (IsOption(text, "horizontal")) {
    orientation = Orientation::Horizontal;
  } else {
    return false;
  }
  return true;
}

}  // namespace qvr
