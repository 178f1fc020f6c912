#include "vessel_geometry.h"

#include <strings.h>

namespace qvr {

bool ParseHead(const char* text, Head& head) {
  if (strcasecmp(text, "Flat") == 0) {
    head = Head::Flat;
  } else if (strcasecmp(text, "Elliptical") == 0) {
    head = Head::Elliptical;
  } else if (strcasecmp(text, "Hemispherical") == 0) {
    head = Head::Hemispherical;
  } else {
    return false;
  }
  return true;
}

bool ParseOrientation(const char* text, Orientation& orientation) {
  if (strcasecmp(text, "Vertical") == 0) {
    orientation = Orientation::Vertical;
  } else if (strcasecmp(text, "Horizontal") == 0) {
    orientation = Orientation::Horizontal;
  } else {
    return false;
  }
  return true;
}

}  // namespace qvr
