// qvhost's help: --help and -h print the usage of every command, COMMAND --help that command's,
// with exit 0; and each usage line names exactly the options its command takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qvhost_outcome.h"

namespace {

const char* const kCommands[] = {"describe", "eval", "types", "procedures", "data", "resources", "script"};

TEST(CommandLineHelpTest, HelpGivesEveryCommandsUsageOrOnesAndExitsZero) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"}, {"-h"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome r = RunQvhost(args);
    ASSERT_EQ(r.code, 0) << r.error;
    EXPECT_EQ(r.error, "");
    for (std::size_t i = 0; i < std::size(kCommands); ++i) {
      const std::string head = std::string(i == 0 ? "usage: qvhost " : "       qvhost ") + kCommands[i];
      EXPECT_TRUE(r.out.at(i) == head || r.out.at(i).rfind(head + " ", 0) == 0) << r.out.at(i);
    }
    // Where the default library is, and what each exit status stands for, as the README gives them.
    EXPECT_TRUE(std::any_of(r.out.begin(), r.out.end(), [](const std::string& l) {
      return l.rfind("  --library PATH", 0) == 0 &&
             l.find("(default: the Tarvo3.so in ../lib from the directory of the qvhost that runs)") != std::string::npos;
    }));
    EXPECT_TRUE(std::any_of(r.out.begin(), r.out.end(), [](const std::string& l) {
      return l == "Exit status: 0 success; 1 a failure the library, the framework or a routine reports, memory or "
                  "descriptors that run out, or output that cannot be written; 2 a usage error.";
    }));
  }
  // A command's help, after arguments of the command's form: its usage line alone, and its options.
  const Outcome describe = RunQvhost({"describe", "INLETMIXER", "--set", "T=1", "--help"});
  ASSERT_EQ(describe.code, 0) << describe.error;
  EXPECT_EQ(describe.out.at(0).rfind("usage: qvhost describe MODEL [--library PATH]", 0), 0u) << describe.out.at(0);
  EXPECT_EQ(describe.out.at(1).find("qvhost"), std::string::npos) << "one usage line";
  const auto lists = [](const Outcome& r, const char* option) {
    return std::any_of(r.out.begin(), r.out.end(), [&](const std::string& l) { return l.rfind(std::string("  ") + option, 0) == 0; });
  };
  EXPECT_TRUE(lists(describe, "--component-option NAME=VALUE"));
  EXPECT_FALSE(lists(describe, "--jacobian"));
  EXPECT_TRUE(lists(RunQvhost({"eval", "-h"}), "--jacobian"));
}

// A usage error in the command line's form ends with the usage line of its command, and nothing
// follows it; one in what an argument says names the argument and why, without a usage line.
TEST(CommandLineHelpTest, AnErrorOfTheLinesFormEndsWithItsCommandsUsageLine) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;  // the command whose usage line ends the message; null: none ends it
    const char* says;   // the message begins so
  };
  const Case cases[] = {
      {{"eval", "Tarvo3", "--library", ""}, "eval", "option --library is given an empty value; "},
      {{"eval", "Tarvo3", "--jacobian", "--jacobian"}, "eval", "option --jacobian is given twice; "},
      {{"data", "--library", "a", "--library", "b"}, "data", "option --library is given twice; "},
      {{"script", "Tarvo3", "Empty", "--stored", "--stored"}, "script", "option --stored is given twice; "},
      {{"resources", ""}, "resources", "resources: an empty resource name; "},
      {{"describe", "Tarvo3", "--set=T=80"}, "describe", "unknown option '--set=T=80'; "},
      {{"describe", "Tarvo3", "-x"}, "describe", "unknown option '-x'; "},
      {{"describe", "-x"}, "describe", "unknown option '-x'; "},
      {{"describe", "Tarvo3", "-"}, "describe", "unexpected operand '-': "},
      {{"describe", "Tarvo3", "--set"}, "describe", "option --set needs a value; "},
      {{"describe", "Tarvo3", "--jacobian"}, "describe", "option --jacobian does not apply to describe; "},
      {{"script", "Tarvo3"}, "script", "script needs a model and a script name; "},
      {{"types", "x"}, "types", "unexpected operand 'x': "},
      {{"describe", "Tarvo3", "--set", "T=abc"}, nullptr, "--set T: cannot read 'abc': "},
      {{"describe", "Tarvo3", "--set", "TT=80"}, nullptr, "--set TT: unknown path: "},
      {{"describe", "Tarvo3", "--set", "T=1", "--set", "t=2"}, nullptr, "--set t: the path is given twice"},
      {{"describe", "Tarvo3", "--components", "A,a"}, nullptr, "--components A,a: "},
      {{"describe", "Tarvo3", "--library", "/no/such/Tarvo3.so"}, nullptr, "--library /no/such/Tarvo3.so: cannot open"},
      {{"describe", "Tarvo4"}, nullptr, "unknown model 'Tarvo4'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const Outcome r = RunQvhost(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.error.rfind(c.says, 0), 0u) << r.error;
    if (!c.usage) {
      EXPECT_EQ(r.error.find("usage:"), std::string::npos) << r.error;
      continue;
    }
    const std::string usage = RunQvhost({c.usage, "--help"}).out.at(0);
    EXPECT_TRUE(r.error.size() >= usage.size() && r.error.compare(r.error.size() - usage.size(), usage.size(), usage) == 0)
        << r.error;
  }
}

// Each option that a command's usage line shows is one the command takes, and each it does not
// show is refused as not applying to it.
TEST(CommandLineHelpTest, EachUsageLineNamesTheOptionsItsCommandTakes) {
  const Outcome all = RunQvhost({"--help"});
  // The options with their values as the help lists them ("  --library PATH   the model...").
  std::vector<std::pair<std::string, bool>> options;  // name, takes a value
  for (const std::string& line : all.out) {
    if (line.rfind("  --", 0) != 0 || line.rfind("  --help", 0) == 0) continue;
    const std::size_t end = line.find(' ', 2);
    options.emplace_back(line.substr(2, end - 2), line[end + 1] != ' ');
  }
  ASSERT_GE(options.size(), 7u);
  for (const char* command : kCommands) {
    const std::string usage = RunQvhost({command, "--help"}).out.at(0);
    for (const auto& [option, takesValue] : options) {
      SCOPED_TRACE(std::string(command) + " " + option);
      std::vector<std::string> args = {command, option};
      if (takesValue) args.push_back("x");
      const Outcome r = RunQvhost(args);
      const bool refused = r.error.find("does not apply to " + std::string(command)) != std::string::npos;
      EXPECT_EQ(refused, usage.find("[" + option) == std::string::npos) << usage << "\n" << r.error;
    }
  }
}

}  // namespace
