// The host's output writer: lines of any length come out in the order given, each with its line
// feed, whether they went through the buffer or, being long, straight out.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/line_buffer.h"
#include "host/line_sink.h"

namespace {

TEST(LineWriterTest, ShortAndLongLinesComeOutInOrder) {
  const std::string longLine(5000, 'x');
  const std::string bufferful(70000, 'y');
  const std::vector<std::string> cases[] = {
      {"a", longLine, "b"},
      {longLine, longLine},
      {"a", "b", bufferful, "c", ""},
      {"", longLine + "z", "end"},
  };
  for (const std::vector<std::string>& lines : cases) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::string expected;
    {
      qvhost::LineWriter writer(file);
      for (const std::string& line : lines) {
        writer.Line(line);
        expected += line + '\n';
      }
    }
    std::fflush(file);
    std::rewind(file);
    std::string written(expected.size() + 1, '\0');
    written.resize(std::fread(&written[0], 1, written.size(), file));
    std::fclose(file);
    EXPECT_EQ(written, expected);
  }
}

// A line composed in place keeps every byte through growths, and a cut back drops only what came
// after it: the description's paths hold their prefix while long values are written after them.
TEST(LineBufferTest, GrowingAndCuttingBackKeepsTheBytesBefore) {
  struct Step {
    std::size_t append;  // bytes to append, or 0 to cut back to `cut`
    std::size_t cut;
  };
  const std::vector<Step> cases[] = {
      {{3, 0}, {0, 6}, {5, 0}},
      {{300, 0}, {0, 10}, {1000, 0}, {0, 0}, {70000, 0}},
      {{255, 0}, {1, 0}, {1, 0}, {0, 200}, {600, 0}},
  };
  for (const std::vector<Step>& steps : cases) {
    qvhost::LineBuffer line("value ");
    std::string expected = "value ";
    char next = 'a';
    for (const Step& s : steps) {
      if (s.append == 0) {
        line.Truncate(s.cut);
        expected.resize(s.cut);
        continue;
      }
      const std::string bytes(s.append, next);
      next = next == 'z' ? 'a' : static_cast<char>(next + 1);
      if (s.append % 2 == 0) {
        line.Append(bytes);
      } else {
        char* p = line.Room(bytes.size());
        std::memcpy(p, bytes.data(), bytes.size());
        line.End(p + bytes.size());
      }
      expected += bytes;
      ASSERT_EQ(line.view(), expected);
    }
    EXPECT_EQ(line.size(), expected.size());
  }
}

}  // namespace
