// Runs cadenzo_test_app as a real process and checks its exit status and standard streams.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome run_test_app(const std::string& mode) {
  // One file per process and mode: ctest runs the tests of this program side by side, and a
  // shared name let one run's empty standard error overwrite another's line.
  const std::string err_path =
      ::testing::TempDir() + "cadenzo_test_app." + std::to_string(::getpid()) + "." + mode + ".err";
  const std::string command = std::string(CADENZO_TEST_APP) + " " + mode + " 2>" + err_path;
  Outcome outcome;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe)
    return outcome;
  std::array<char, 256> buffer{};
  while (std::fgets(buffer.data(), buffer.size(), pipe))
    outcome.out += buffer.data();
  int raw = ::pclose(pipe);
  outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream err(err_path);
  std::stringstream text;
  text << err.rdbuf();
  outcome.err = text.str();
  std::remove(err_path.c_str());
  return outcome;
}

TEST(Process, FatalStartUpFailuresPrintOneLineAndExitWith101) {
  struct Case {
    const char* mode;
    const char* line;
  } cases[] = {
      {"setup-fails", "Failed to setup app: the disk is full\n"},
      {"context-fails", "the generated Orrin `Context` panicked during creation\n"},
      {"init-fails", "error while running orrin application: window module refused\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    auto outcome = run_test_app(c.mode);
    EXPECT_EQ(outcome.status, 101);
    EXPECT_EQ(outcome.err, c.line);
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(Process, ClosingMainEndsTheProcessWithZeroAfterTheExitEvent) {
  auto outcome = run_test_app("close-main");
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "exit event\n");
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
