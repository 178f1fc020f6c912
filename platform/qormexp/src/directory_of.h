// The directory part of a path, as dirname(3) gives it for a path without a trailing slash: "/" for
// one at the root, "." for a bare name.
#pragma once
#include <string>

namespace qv {

inline std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace qv
