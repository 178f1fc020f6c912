// The host's output writer: lines of any length come out in the order given, each with its line
// feed, whether they went through the buffer or, being long, straight out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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

}  // namespace
