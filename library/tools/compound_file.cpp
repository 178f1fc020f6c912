/*
 * Builds a compound file (the OLE structured storage container) in memory and returns it as one
 * byte string. Storages and streams are first collected as a tree of nodes in a flat vector with
 * the root at index 0; a storage has to be added before anything inside it. Nothing is laid out
 * until the bytes are asked for: stream sizes then decide the placement, the placement gives the
 * sector counts, and these size the allocation table before any sector is written. A node's index
 * doubles as its directory entry number, so tree links need no translation.
 */
#include "library/tools/compound_file.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

namespace qvgen {

namespace {
constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kMiniSectorSize = 64;
constexpr std::uint32_t kMiniCutoff = 4096;
constexpr std::uint32_t kEntriesPerSector = kSectorSize / 4;
// The first three mark sectors in the allocation tables; kNoStream has the same bits as kFree but
// stands for an absent link between directory entries.
constexpr std::uint32_t kFree = 0xFFFFFFFFu;
constexpr std::uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr std::uint32_t kFatSector = 0xFFFFFFFDu;
constexpr std::uint32_t kNoStream = 0xFFFFFFFFu;

void Put16(std::string& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<char>(v & 0xFF);
  out[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
// Rounds up: 0 bytes take no sector, 512 take one and 513 take two.
std::uint32_t Sectors(std::size_t bytes, std::uint32_t size) { return static_cast<std::uint32_t>((bytes + size - 1) / size); }

// Siblings are ordered by name length first, then by their upper-case names.
bool Before(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int x = std::toupper(static_cast<unsigned char>(a[i])), y = std::toupper(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y;
  }
  // Names equal but for case compare false both ways, as std::sort requires of its ordering.
  return false;
}
}  // namespace

CompoundFile::CompoundFile(const Clsid& rootClass) : rootClass_(rootClass) {
  Node root;
  root.name = "Root Entry";
  root.storage = true;
  nodes_.push_back(root);
}

// Throws before the tree is changed, so a rejected path leaves the earlier nodes as they were.
// Nodes refer to each other by index because push_back may move them.
int CompoundFile::Add(const std::string& path, bool storage, const std::string& data) {
  const std::size_t slash = path.rfind('/');
  int parent = 0;
  if (slash != std::string::npos) {
    const std::string parentPath = path.substr(0, slash);
    parent = -1;
    for (std::size_t i = 1; i < nodes_.size(); ++i) {
      // Paths of storages are built from their names up the tree.
      std::string p = nodes_[i].name;
      // The climb stops at index 0, so the root's name is never part of a path; a top-level entry
      // is named without a slash.
      for (int up = nodes_[i].parent; up > 0; up = nodes_[up].parent) p = nodes_[up].name + "/" + p;
      if (nodes_[i].storage && p == parentPath) parent = static_cast<int>(i);
    }
    if (parent < 0) throw std::invalid_argument("no storage " + parentPath);
  }
  Node n;
  n.name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The directory entry has 64 bytes for the name, which is 31 two-byte characters and a
  // terminator.
  if (n.name.empty() || n.name.size() > 31) throw std::invalid_argument("bad name " + path);
  n.storage = storage;
  n.data = data;
  n.parent = parent;
  nodes_.push_back(n);
  const int id = static_cast<int>(nodes_.size() - 1);
  nodes_[parent].children.push_back(id);
  return id;
}

void CompoundFile::AddStorage(const std::string& path) { Add(path, true, ""); }
void CompoundFile::AddStream(const std::string& path, const std::string& data) { Add(path, false, data); }

std::string CompoundFile::Bytes() const {
  const std::uint32_t n = static_cast<std::uint32_t>(nodes_.size());
  // Stream placement: small streams in the mini stream, the others in regular sectors.
  std::vector<std::uint32_t> start(n, kEndOfChain);
  std::string mini;
  std::vector<std::uint32_t> miniFat;
  std::vector<int> big;
  for (std::uint32_t i = 1; i < n; ++i) {
    const Node& node = nodes_[i];
    if (node.storage || node.data.empty()) continue;
    if (node.data.size() < kMiniCutoff) {
      const std::uint32_t first = static_cast<std::uint32_t>(miniFat.size());
      const std::uint32_t count = Sectors(node.data.size(), kMiniSectorSize);
      // Each entry names the next mini sector. A 150-byte stream starting at mini sector 2 takes
      // three, giving entries 3, 4 and kEndOfChain.
      for (std::uint32_t k = 0; k < count; ++k) miniFat.push_back(k + 1 < count ? first + k + 1 : kEndOfChain);
      start[i] = first;
      mini += node.data;
      // Padding to whole mini sectors keeps the next stream's data at the offset its first table
      // entry implies.
      mini.resize(static_cast<std::size_t>(first + count) * kMiniSectorSize, '\0');
    } else {
      big.push_back(static_cast<int>(i));
    }
  }
  const std::uint32_t dirSectors = Sectors(static_cast<std::size_t>(n) * 128, kSectorSize);
  const std::uint32_t miniFatSectors = Sectors(miniFat.size() * 4, kSectorSize);
  const std::uint32_t miniStreamSectors = Sectors(mini.size(), kSectorSize);
  std::uint32_t bigSectors = 0;
  for (int i : big) bigSectors += Sectors(nodes_[i].data.size(), kSectorSize);
  const std::uint32_t other = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;
  // The table also maps its own sectors, so it grows until it covers both. With 127 other sectors
  // one table sector is enough (128 entries for 128 sectors); with 128 a second is needed.
  std::uint32_t fatSectors = 1;
  while (fatSectors * kEntriesPerSector < fatSectors + other) ++fatSectors;
  // The header has room for 109 table sector numbers, and no further list of them is written.
  if (fatSectors > 109) throw std::length_error("compound file too large");

  // Sector layout: FAT, directory, mini FAT, mini stream, big streams.
  std::vector<std::uint32_t> fat(static_cast<std::size_t>(fatSectors) * kEntriesPerSector, kFree);
  std::uint32_t next = 0;
  // Reserves consecutive sectors and links them. A count of zero reserves nothing and returns
  // kEndOfChain.
  auto chain = [&](std::uint32_t count) {
    const std::uint32_t first = next;
    for (std::uint32_t k = 0; k < count; ++k) fat[next + k] = k + 1 < count ? next + k + 1 : kEndOfChain;
    next += count;
    return count ? first : kEndOfChain;
  };
  // The table takes sectors 0 upwards, which is why the header can list k itself and the table is
  // copied to the start of the body.
  for (std::uint32_t k = 0; k < fatSectors; ++k) fat[next++] = kFatSector;
  const std::uint32_t dirStart = chain(dirSectors);
  const std::uint32_t miniFatStart = chain(miniFatSectors);
  const std::uint32_t miniStreamStart = chain(miniStreamSectors);
  for (int i : big) start[i] = chain(Sectors(nodes_[i].data.size(), kSectorSize));

  // Header.
  std::string out(kSectorSize, '\0');
  const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  for (int k = 0; k < 8; ++k) out[k] = static_cast<char>(signature[k]);
  Put16(out, 0x18, 0x003E);  // minor version
  Put16(out, 0x1A, 0x0003);  // major version
  Put16(out, 0x1C, 0xFFFE);  // byte order
  // Shifts are powers of two, 1 << 9 = 512 and 1 << 6 = 64, and must agree with the sector size
  // constants.
  Put16(out, 0x1E, 9);       // sector shift
  Put16(out, 0x20, 6);       // mini sector shift
  Put32(out, 0x2C, fatSectors);
  Put32(out, 0x30, dirStart);
  Put32(out, 0x38, kMiniCutoff);
  Put32(out, 0x3C, miniFatSectors ? miniFatStart : kEndOfChain);
  Put32(out, 0x40, miniFatSectors);
  Put32(out, 0x44, kEndOfChain);  // no DIFAT sectors
  for (std::uint32_t k = 0; k < 109; ++k) Put32(out, 0x4C + 4 * k, k < fatSectors ? k : kFree);

  // Sector numbers do not count the header, so offsets here are relative to the body, which is
  // appended to the header at the end.
  std::string body(static_cast<std::size_t>(next) * kSectorSize, '\0');
  auto sectorAt = [&](std::uint32_t s) { return static_cast<std::size_t>(s) * kSectorSize; };
  for (std::size_t k = 0; k < fat.size(); ++k) Put32(body, k * 4, fat[k]);

  // Directory: each storage's children form a binary search tree in sibling order.
  std::vector<std::uint32_t> left(n, kNoStream), right(n, kNoStream), child(n, kNoStream);
  std::function<std::uint32_t(std::vector<int>&, std::size_t, std::size_t)> tree =
      [&](std::vector<int>& s, std::size_t lo, std::size_t hi) -> std::uint32_t {
    if (lo >= hi) return kNoStream;
    // The middle child becomes the subtree's root, which keeps the tree balanced: of three sorted
    // children the second is the root, with the first on its left and the third on its right.
    const std::size_t mid = (lo + hi) / 2;
    const std::uint32_t id = static_cast<std::uint32_t>(s[mid]);
    left[id] = tree(s, lo, mid);
    right[id] = tree(s, mid + 1, hi);
    return id;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    // Sorted as a copy, leaving the nodes in the order they were added.
    std::vector<int> kids = nodes_[i].children;
    std::sort(kids.begin(), kids.end(), [this](int a, int b) { return Before(nodes_[a].name, nodes_[b].name); });
    child[i] = tree(kids, 0, kids.size());
  }
  const std::size_t dir = sectorAt(dirStart);
  // Covers the unused slots of the last directory sector too. Five nodes need two sectors, so
  // eight slots are written, the last three with empty links and zeros elsewhere.
  for (std::uint32_t e = 0; e < dirSectors * (kSectorSize / 128); ++e) {
    const std::size_t at = dir + static_cast<std::size_t>(e) * 128;
    Put32(body, at + 0x44, kNoStream);
    Put32(body, at + 0x48, kNoStream);
    Put32(body, at + 0x4C, kNoStream);
    if (e >= n) continue;
    const Node& node = nodes_[e];
    for (std::size_t k = 0; k < node.name.size(); ++k) Put16(body, at + 2 * k, static_cast<unsigned char>(node.name[k]));
    // The length is in bytes and includes the terminator: a three-letter name gives 8.
    Put16(body, at + 0x40, static_cast<std::uint16_t>((node.name.size() + 1) * 2));
    body[at + 0x42] = static_cast<char>(e == 0 ? 5 : node.storage ? 1 : 2);
    body[at + 0x43] = 1;  // black
    Put32(body, at + 0x44, left[e]);
    Put32(body, at + 0x48, right[e]);
    Put32(body, at + 0x4C, child[e]);
    if (e == 0)
      for (int k = 0; k < 16; ++k) body[at + 0x50 + k] = static_cast<char>(rootClass_[k]);
    if (e == 0) {
      // The root entry locates the mini stream, whose size includes the padding after each small
      // stream.
      Put32(body, at + 0x74, mini.empty() ? kEndOfChain : miniStreamStart);
      Put32(body, at + 0x78, static_cast<std::uint32_t>(mini.size()));
    } else if (!node.storage) {
      // The start is a mini sector number for sizes below kMiniCutoff and a regular sector number
      // otherwise; a reader tells them apart by the size.
      Put32(body, at + 0x74, node.data.empty() ? kEndOfChain : start[e]);
      Put32(body, at + 0x78, static_cast<std::uint32_t>(node.data.size()));
    }
  }
  for (std::size_t k = 0; k < miniFat.size(); ++k) Put32(body, sectorAt(miniFatStart) + k * 4, miniFat[k]);
  // Left at zero, the spare entries would read as links to mini sector 0.
  for (std::size_t k = miniFat.size(); k < static_cast<std::size_t>(miniFatSectors) * kEntriesPerSector; ++k)
    Put32(body, sectorAt(miniFatStart) + k * 4, kFree);
  // Chained sectors are consecutive, so one copy places all the data. The replaced range has the
  // same length, so later offsets hold and the last sector keeps its zero padding.
  if (!mini.empty()) body.replace(sectorAt(miniStreamStart), mini.size(), mini);
  for (int i : big) body.replace(sectorAt(start[i]), nodes_[i].data.size(), nodes_[i].data);
  return out + body;
}

}  // namespace qvgen
