// Where the host's output lines go as they are made: into a list (the tests, the benchmarks) or
// straight out through a buffer (qvhost), so that a description of any size needs no list of it.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qvhost {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // One line, without its line feed.
  virtual void Line(std::string_view line) = 0;
};

// Appends each line to a list.
class LineList : public LineSink {
 public:
  explicit LineList(std::vector<std::string>& lines) : lines_(lines) {}
  void Line(std::string_view line) override { lines_.emplace_back(line); }

 private:
  std::vector<std::string>& lines_;
};

// Writes the lines to a stream, each followed by a line feed, through a buffer that goes out as
// it fills and at Flush (or destruction).
class LineWriter : public LineSink {
 public:
  explicit LineWriter(std::FILE* stream) : stream_(stream) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() override { Flush(); }
  void Line(std::string_view line) override {
    buffer_.append(line);
    buffer_ += '\n';
    if (buffer_.size() >= kBuffer) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stream_);
    buffer_.clear();
  }

 private:
  static constexpr std::size_t kBuffer = 1 << 16;
  std::FILE* stream_;
  std::string buffer_;
};

}  // namespace qvhost
