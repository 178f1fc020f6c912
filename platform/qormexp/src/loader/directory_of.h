// A path's parts as dirname(3) and basename(3) give them for a path without a trailing slash, and
// a file's path from its directory's.
#pragma once
#include <string>

namespace qv {

// The directory part: "/" for a path at the root, "." for a bare name.
inline std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The name after the last slash: the whole of a bare name.
inline std::string FileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The file name in dir, with no second slash after the root ("/" and "x" give "/x").
inline std::string PathIn(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace qv
