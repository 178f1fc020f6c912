// Where the host's output lines go as they are made: into a list (the tests, the benchmarks) or
// straight out through a buffer (qvhost), so that a description of any size needs no list of it.
#pragma once
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvhost {

class LineSink {
 public:
  virtual ~LineSink() = default;
  // One line, without its line feed.
  virtual void Line(std::string_view line) = 0;
  // A warning beside the lines: the command goes on. Dropped unless the sink keeps them.
  virtual void Warning(std::string_view) {}
  // Whether the lines reach a terminal, where bytes that are not text have no place.
  virtual bool IsTerminal() const { return false; }
};

// Appends each line to a list, and each warning to another when one is given.
class LineList : public LineSink {
 public:
  explicit LineList(std::vector<std::string>& lines, std::vector<std::string>* warnings = nullptr)
      : lines_(lines), warnings_(warnings) {}
  void Line(std::string_view line) override { lines_.emplace_back(line); }
  void Warning(std::string_view warning) override {
    if (warnings_) warnings_->emplace_back(warning);
  }

 private:
  std::vector<std::string>& lines_;
  std::vector<std::string>* warnings_;
};

// Writes the lines to a stream, each followed by a line feed, through a buffer that goes out as
// it fills and at Flush (or destruction); a long line goes out after the buffer as it is, without
// a copy into it. Warnings go at once to their own stream, after "qvhost: warning: ". The first
// write that fails is kept (error()), and nothing more is written after it.
class LineWriter : public LineSink {
 public:
  explicit LineWriter(std::FILE* stream, std::FILE* warnings = stderr) : stream_(stream), warnings_(warnings) {}
  void Warning(std::string_view warning) override {
    std::fprintf(warnings_, "qvhost: warning: %.*s\n", static_cast<int>(warning.size()), warning.data());
  }
  bool IsTerminal() const override { return isatty(fileno(stream_)) == 1; }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() override { Flush(); }
  void Line(std::string_view line) override {
    if (line.size() >= kLongLine) {
      Flush();
      Write(line);
      Write("\n");
      return;
    }
    if (!buffer_) buffer_.reset(new char[kBuffer + kLongLine]);
    std::memcpy(buffer_.get() + used_, line.data(), line.size());
    used_ += line.size();
    buffer_[used_++] = '\n';
    if (used_ >= kBuffer) Flush();
  }
  // Bytes as they are (a resource's), after the lines before them.
  void Bytes(std::string_view bytes) {
    Flush();
    Write(bytes);
  }
  void Flush() {
    if (used_ > 0) Write({buffer_.get(), used_});
    used_ = 0;
  }
  // Writes out what the buffer and the stream hold; the reason (an errno value) of the first
  // write that failed, or 0 when all went out.
  int Finish() {
    Flush();
    if (!error_) {
      errno = 0;
      if (std::fflush(stream_) != 0) error_ = errno ? errno : EIO;
    }
    return error_;
  }
  int error() const { return error_; }

 private:
  void Write(std::string_view bytes) {
    if (error_ || bytes.empty()) return;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), stream_) != bytes.size()) error_ = errno ? errno : EIO;
  }

  static constexpr std::size_t kBuffer = 1 << 16;
  static constexpr std::size_t kLongLine = 1 << 12;
  std::FILE* stream_;
  std::FILE* warnings_;
  // Room for kBuffer bytes and a line shorter than kLongLine past them, made at the first line.
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  int error_ = 0;
};

}  // namespace qvhost
