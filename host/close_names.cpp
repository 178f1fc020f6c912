#include "host/close_names.h"

#include <algorithm>

#include "qormexp/value.h"

namespace qvhost {

namespace {
// The edit distance of a and b ignoring case, or more than limit (limit + 1) once it must exceed it.
std::size_t Distance(const std::string& a, const std::string& b, std::size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit) return limit + 1;
  // One row of the table at a time: row[j] is the distance of a's first i bytes and b's first j.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    std::size_t least = row[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      const bool same = qv::FoldCase(a[i - 1]) == qv::FoldCase(b[j - 1]);
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = above;
      least = std::min(least, row[j]);
    }
    if (least > limit) return limit + 1;
  }
  return row[b.size()];
}
}  // namespace

std::vector<std::string> ClosestNames(const std::string& typed, const std::vector<std::string>& names) {
  const std::size_t limit = typed.size() <= 4 ? 1 : 2;
  std::size_t best = limit + 1;
  std::vector<std::string> closest;
  for (const std::string& name : names) {
    const std::size_t d = Distance(typed, name, limit);
    if (d == 0 || d > limit || d > best) continue;
    if (d < best) closest.clear();
    // A name a holder answers twice (a global linked twice) is named once.
    if (std::any_of(closest.begin(), closest.end(), [&](const std::string& c) { return qv::EqualsIgnoreCase(c.c_str(), name.c_str()); }))
      continue;
    best = d;
    closest.push_back(name);
  }
  return closest;
}

}  // namespace qvhost
