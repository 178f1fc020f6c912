// The sanitizers' defaults for qvhost in a sanitized build. The leak checker reads the process's
// threads from /proc, and where /proc is not mounted it stops the run with a fatal error (exit 1)
// once qvhost has ended its command; the sanitizers then cannot read ASAN_OPTIONS either, as they
// read the environment from /proc. So without /proc the leak check is left out and the run ends as
// qvhost ends it; so is the check that the sanitizer's runtime comes first among the libraries,
// which a test that preloads a library of its own leaves out through ASAN_OPTIONS where /proc is
// mounted. With /proc nothing changes.
#include <unistd.h>

extern "C" const char* __asan_default_options() {
  return access("/proc/self", F_OK) == 0 ? "" : "detect_leaks=0:verify_asan_link_order=0";
}

// The system loader keeps a block it allocated for a library's dependencies when its dlopen fails
// for want of memory later on (glibc 2.36's _dl_map_object_deps): no block of qvhost's code. The
// leak checker says nothing of the suppression, so that qvhost's messages stand alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:_dl_map_object_deps\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
