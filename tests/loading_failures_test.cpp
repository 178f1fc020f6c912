// qvhost with a call of its loading failing, in a child process: a preloaded library fails the
// calls chosen (failing_calls.cpp) as a machine that ran out of descriptors or memory, or refused a
// seal for a moment, would fail them. Exhaustion ends the run with exit 1, for the model library
// (its directory, found from the running program's, included) and for the resources read from its
// file, and is QV_PROC_NO_MEMORY for a routine library; a seal
// refused once is asked for again; a routine directory whose listing fails stops the search,
// naming the directory and the reason, and no library of a later directory is loaded in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "replaced.h"
#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

struct FailureCase {
  const char* what;
  const char* call;   // failing_calls.cpp's QV_FAIL_CALL
  const char* error;  // its QV_FAIL_ERRNO
  const char* file;   // its QV_FAIL_FILE, or null
  const char* calls;  // its QV_FAIL_CALLS (the model library's copy is the first)
  std::vector<std::string> args;
  bool routinePath;  // QV_ROUTINE_PATH {first}:{second}: the build's routine libraries, then a marker library
  int code;
  const char* says;  // in the message: {first} is the routine path's first directory, {build} the build's
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.what; }

const FailureCase kFailures[] = {
    {"descriptors that run out for the copy of the resources' file", "memfd_create", "EMFILE", nullptr, "1-",
     {"resources", "CVM/TARVO3"}, false, 1, "cannot copy the file into memory: Too many open files"},
    {"memory that runs out for the copy of the resources' file", "memfd_create", "ENOMEM", nullptr, "1-", {"resources"},
     false, 1, "cannot copy the file into memory: Cannot allocate memory"},
    {"descriptors that run out as the model library is opened", "open", "EMFILE", "/Tarvo3.so", "1-", {"data"}, false, 1,
     "the file exists but cannot be read: Too many open files"},
    {"memory that runs out as the model library's file system is looked at", "fstatvfs", "ENOMEM", nullptr, "1-",
     {"describe", "Tarvo3"}, false, 1, "cannot tell whether its file system allows code: Cannot allocate memory"},
    {"memory that runs out as the model library's copy is sealed", "seal", "ENOMEM", nullptr, "1", {"describe", "Tarvo3"},
     false, 1, "cannot seal the copy of the file: Cannot allocate memory"},
    {"memory that runs out as the model library is looked at again once copied", "fstat", "ENOMEM", "/Tarvo3.so", "3",
     {"describe", "Tarvo3"}, false, 1, "cannot look at the file again once it was read: Cannot allocate memory"},
    {"memory that runs out as the copy of the resources' file is read", "pread", "ENOMEM", "/memfd:Tarvo3.so (deleted)",
     "2", {"resources"}, false, 1, "the section header table: cannot read: Cannot allocate memory"},
    {"memory that runs out as the loader maps the model library's zero-filled pages", "zero-fill", "ENOMEM", nullptr, "1-",
     {"describe", "Tarvo3"}, false, 1, "Tarvo3.so: cannot map zero-fill pages (the loader ran out of memory or another resource)"},
    {"the first seal refused for a page in use elsewhere", "seal", "EBUSY", nullptr, "1", {"describe", "Tarvo3"}, false, 0,
     ""},
    {"every seal refused for a page in use elsewhere", "seal", "EBUSY", nullptr, "1-", {"data"}, false, 1,
     "cannot seal the copy of the file: Device or resource busy, 4 times: a page of the copy stayed in use elsewhere"},
    {"memory that runs out as a routine library's file system is looked at", "fstatvfs", "ENOMEM", "/libQuillet.so", "1-",
     kRoutineJob, false, 1,
     "returned QV_PROC_NO_MEMORY: KX77QB_pvtvol in library Quillet: cannot load {build}/libQuillet.so: "
     "cannot tell whether its file system allows code: Cannot allocate memory"},
    {"descriptors that run out as a routine library is opened", "open", "EMFILE", "/libQuillet.so", "1-", kRoutineJob,
     false, 1,
     "returned QV_PROC_NO_MEMORY: KX77QB_pvtvol in library Quillet: cannot load {build}/libQuillet.so: "
     "the file exists but cannot be read: Too many open files"},
    {"memory that runs out as a routine directory is listed", "readdir", "ENOMEM", nullptr, "1", kRoutineJob, true, 1,
     "returned QV_PROC_NO_MEMORY: KX77QB_pvtvol in library Quillet: cannot list the directory {first}: Cannot allocate memory"},
    {"descriptors that run out as a routine directory is listed", "readdir", "EMFILE", nullptr, "1", kRoutineJob, true, 1,
     "returned QV_PROC_NO_MEMORY: KX77QB_pvtvol in library Quillet: cannot list the directory {first}: Too many open files"},
    {"an input or output error as a routine directory is listed", "readdir", "EIO", nullptr, "1", kRoutineJob, true, 1,
     "returned QV_PROC_NO_LIBRARY: KX77QB_pvtvol in library Quillet: cannot list the directory {first}: Input/output error"},
    {"memory that runs out as the framework's directory is listed", "readdir", "ENOMEM", nullptr, "1", kRoutineJob, false, 1,
     "returned QV_PROC_NO_MEMORY: KX77QB_pvtvol in library Quillet: cannot list the directory {build}: Cannot allocate memory"},
    {"descriptors that run out as the running program's file is looked for", "open", "EMFILE", "/proc/self/exe", "1-",
     {"describe", "INLETMIXER"}, false, 1,
     "the default library is the Tarvo3.so beside qvhost, whose directory cannot be known (cannot open /proc/self/exe: "
     "Too many open files)"},
    {"descriptors that run out as the libraries qvhost runs with are compared with those beside it", "open", "EMFILE",
     "/proc/self/maps", "1-", {"data"}, false, 1,
     "the default library {build}/Tarvo3.so: cannot tell whether {build} holds the libraries qvhost runs with: Too many "
     "open files"},
    {"memory that runs out as the framework's directory is looked for", "open", "ENOMEM", "/proc/self/maps", "1-",
     {"eval", "Tarvo3", "--library", QV_MODEL_LIBRARY, "--set", "MODE=Dynamic", "--set", "DOFIRECALCS=true"}, false, 1,
     "returned QV_PROC_NO_MEMORY: KX77QB_pvtvol in library Quillet: the framework's directory cannot be known: cannot "
     "tell where the system names the framework's file: Cannot allocate memory"},
};

class LoadingFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The run ends as the case says, with no signal; a run that succeeds writes what a run without the
// failure writes; no library of a directory after the one whose search stopped is loaded (the
// marker library there would say that its constructor ran).
TEST_P(LoadingFailureTest, EndsWithItsStatusAndReason) {
  const FailureCase& c = GetParam();
  const ScratchDirectory scratch("qv_failing_calls_");
  const fs::path first = scratch.path() / "first", second = scratch.path() / "second";
  const fs::path build = fs::path(QV_MODEL_LIBRARY).parent_path();
  ChildSetup setup;
  setup.environment = Preloading(QV_FAILING_CALLS);
  setup.environment.insert(setup.environment.end(), {std::string("QV_FAIL_CALL=") + c.call,
                                                     std::string("QV_FAIL_ERRNO=") + c.error,
                                                     std::string("QV_FAIL_CALLS=") + c.calls});
  if (c.file) setup.environment.push_back(std::string("QV_FAIL_FILE=") + c.file);
  if (c.routinePath) {
    fs::create_directories(first);
    fs::create_directories(second);
    for (const char* library : {"libQuillet.so", "libvandrix.so", "libZelvorm.so"}) fs::copy_file(build / library, first / library);
    fs::copy_file(QV_MARKER_LIBRARY, second / "libQuillet.so");
    setup.environment.push_back("QV_ROUTINE_PATH=" + first.string() + ":" + second.string());
  }
  const ChildRun run = RunQvhost(c.args, setup);
  EXPECT_FALSE(run.signalled) << run.code;
  EXPECT_EQ(run.code, c.code) << run.err;
  EXPECT_NE(run.err.find(Replaced(Replaced(c.says, "{first}", first.string()), "{build}", build.string())), std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("the marker library's constructor ran"), std::string::npos) << run.err;
  if (c.code == 0) {
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, RunQvhost(c.args).out);
  }
}

INSTANTIATE_TEST_SUITE_P(LoadingFailuresTest, LoadingFailureTest, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase>& i) { return CaseName(i.param.what); });

}  // namespace
