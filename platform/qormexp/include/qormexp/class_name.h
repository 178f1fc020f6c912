// Class names known at compile time. A class that may be an array's element or a global link's
// object declares `static constexpr const char* kClassName` and answers it from ClassName().
// A template instance composes its name from its own and its arguments' names once per
// instantiation, in static storage: "QV_ARRAY_S<QV_MOLEFRACTION, QV_MOLEFRACTION>".
#pragma once
#include <cstddef>
#include <initializer_list>

namespace qv {

template <class T>
constexpr const char* ClassNameOf() {
  return T::kClassName;
}

namespace class_name_detail {

constexpr std::size_t Length(const char* s) {
  std::size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

template <std::size_t N>
struct Text {
  char text[N + 1] = {};
};

constexpr std::size_t Append(char* out, std::size_t at, const char* s) {
  while (*s != '\0') out[at++] = *s++;
  return at;
}

}  // namespace class_name_detail

// The name "Template<A, B, ...>" of an instance of the template named Template (a pointer to a
// character array of static storage) with the class arguments Args.
template <const char* Template, class... Args>
class InstanceName {
  static_assert(sizeof...(Args) > 0, "an instance has at least one argument");
  static constexpr std::size_t kLength = class_name_detail::Length(Template) + 2 * sizeof...(Args) +
                                         (class_name_detail::Length(ClassNameOf<Args>()) + ...);

  static constexpr class_name_detail::Text<kLength> Compose() {
    class_name_detail::Text<kLength> out;
    std::size_t at = class_name_detail::Append(out.text, 0, Template);
    const char* separator = "<";
    for (const char* argument : {ClassNameOf<Args>()...}) {
      at = class_name_detail::Append(out.text, at, separator);
      at = class_name_detail::Append(out.text, at, argument);
      separator = ", ";
    }
    class_name_detail::Append(out.text, at, ">");
    return out;
  }

  static constexpr class_name_detail::Text<kLength> kName = Compose();

 public:
  static constexpr const char* Get() { return kName.text; }
};

}  // namespace qv
