// The options a system loader run as a command was given before the program's name
// (ld-linux-x86-64.so.2 --library-path DIR --inhibit-cache PROGRAM ...), which change where it looks
// for the libraries a library needs: the process's original command line, which the kernel keeps
// as it was (/proc/self/cmdline), read as the loader reads its own arguments. A program the kernel
// started itself (it then loaded the system loader for it: AT_BASE is set) has none.
#pragma once
#include <optional>
#include <string>

namespace qv {

struct LoaderOptions {
  bool libraryPathGiven = false;  // --library-path, which stands in place of LD_LIBRARY_PATH
  std::string libraryPath;
  bool inhibitCache = false;      // --inhibit-cache: the loader's cache is not read
  std::optional<std::string> inhibitRpath;  // --inhibit-rpath: the objects, by the names the loader gives
                                            // them, whose run paths it passes over (":" between them)
  std::string preload;             // --preload: libraries loaded first (" " or ":" between them)
  std::string program;             // the program's name as the loader was given it
  std::string hwcapsPrepend;       // --glibc-hwcaps-prepend: glibc-hwcaps subdirectories searched first
  std::string why;                 // why the options cannot be known (the command line cannot be read)
  bool exhausted = false;          // memory or descriptors ran out as it was read
};

// Read once, at the first call.
const LoaderOptions& TheLoaderOptions();

// Whether the system loader passes over the run paths of the object it names so, as it was told
// with --inhibit-rpath (never in secure-execution mode, where it reads no such list).
bool RunPathInhibited(const std::string& object);

}  // namespace qv
