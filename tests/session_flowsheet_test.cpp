// The flowsheet is the process's own: a session holds it from its first claim to its
// destruction, and a second session meanwhile refuses to work instead of resetting or changing
// the first one's globals and user values; in turn, each session works as if alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "library_fixture.h"
#include "qvhost_outcome.h"

namespace {

class SessionFlowsheetTest : public FreshFlowsheetTest {};

qvhost::Options FireVessel() {
  qvhost::Options options;
  options.model = "Tarvo3";
  options.sets = {{"MODE", "Dynamic"}, {"DOFIRECALCS", "true"}};
  return options;
}

TEST_F(SessionFlowsheetTest, ASecondSessionWhileOneIsAliveIsRefusedAndChangesNothing) {
  std::vector<std::string> before, after;
  {
    qvhost::Session first(*library_);
    ASSERT_TRUE(first.Create("Tarvo3").ok());
    ASSERT_TRUE(first.Run(FireVessel()).ok());
    ASSERT_TRUE(first.Residuals(before).ok());
    {
      qvhost::Session second(*library_);
      qvhost::Options props;
      props.model = "PROPS_TARVO3";
      props.sets = {{"EPS", "0"}};
      for (const qvhost::Status& s : {second.Claim(), second.Create("PROPS_TARVO3"), second.Run(props)}) {
        EXPECT_EQ(s.code, qvhost::kExitFailure);
        EXPECT_NE(s.message.find("another session of this process holds the flowsheet"), std::string::npos) << s.message;
      }
      // A whole command is a session of its own, refused before it resets the flowsheet.
      const Outcome command = RunQvhost({"eval", "PROPS_TARVO3"});
      EXPECT_EQ(command.code, qvhost::kExitFailure);
      EXPECT_NE(command.error.find("holds the flowsheet"), std::string::npos) << command.error;
    }
    ASSERT_TRUE(first.Residuals(after).ok());
    EXPECT_EQ(after, before) << "the first session's globals stand as they were";
  }
  // Once the first session is gone, the next one holds the flowsheet.
  qvhost::Session next(*library_);
  EXPECT_TRUE(next.Claim().ok());
  EXPECT_TRUE(next.Create("PROPS_TARVO3").ok());
}

// Two threads run jobs that differ in a flowsheet global's user value: each run gives exactly the
// output it gives alone, or is refused while the other thread's session holds the flowsheet.
TEST_F(SessionFlowsheetTest, JobsOnTwoThreadsEachGiveTheirOwnOutputOrAreRefused) {
  const std::vector<std::vector<std::string>> jobs = {
      {"describe", "Tarvo3", "--set", "GLOBALFLASHBASIS=Procedure"},
      {"describe", "Tarvo3"},
  };
  std::vector<Outcome> alone;
  for (const auto& job : jobs) {
    alone.push_back(RunQvhost(job));
    ASSERT_EQ(alone.back().code, 0) << alone.back().error;
  }
  ASSERT_NE(alone[0].out, alone[1].out);
  constexpr int kRounds = 4;
  std::vector<std::vector<Outcome>> runs(jobs.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < jobs.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) runs[t].push_back(RunQvhost(jobs[t]));
    });
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < jobs.size(); ++t)
    for (const Outcome& run : runs[t]) {
      if (run.code == 0) {
        EXPECT_EQ(run.out, alone[t].out) << "job " << t;
      } else {
        EXPECT_EQ(run.code, qvhost::kExitFailure);
        EXPECT_NE(run.error.find("holds the flowsheet"), std::string::npos) << run.error;
      }
    }
}

}  // namespace
