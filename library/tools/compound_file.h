// A writer of compound files (structured storage), major version 3: 512-byte sectors, 64-byte
// mini sectors, streams below 4096 bytes in the mini stream. Enough for a small tree of storages
// and streams written once.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace qvgen {

class CompoundFile {
 public:
  using Clsid = std::array<std::uint8_t, 16>;
  explicit CompoundFile(const Clsid& rootClass);

  // Adds a storage or stream under a parent path ("" is the root; "Tarvo3" a storage).
  void AddStorage(const std::string& path);
  void AddStream(const std::string& path, const std::string& data);

  // The whole file.
  std::string Bytes() const;

 private:
  struct Node {
    std::string name;
    bool storage = false;
    std::string data;
    int parent = -1;
    std::vector<int> children;
  };
  int Add(const std::string& path, bool storage, const std::string& data);

  Clsid rootClass_;
  std::vector<Node> nodes_;  // node 0 is the root
};

}  // namespace qvgen
