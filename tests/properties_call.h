// A properties call over the given components, as a procedure object opens one: the property
// routines called meanwhile read their component list from it. The flowsheet gets its default
// components back at the end.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "qormexp/flowsheet.h"
#include "qormexp/varparam.h"

namespace qvtest {

class PropertiesCall {
 public:
  explicit PropertiesCall(std::vector<std::string> components) {
    qv::Flowsheet::Instance().SetComponents(std::move(components));
    list_.BeginPropertiesCall();
  }
  ~PropertiesCall() {
    list_.EndPropertiesCall();
    qv::Flowsheet::Instance().SetComponents({"WATER", "TOLUENE", "NITROGEN"});
  }
  PropertiesCall(const PropertiesCall&) = delete;
  PropertiesCall& operator=(const PropertiesCall&) = delete;

 private:
  QV_COMPONENTLISTNAME list_;
};

}  // namespace qvtest
