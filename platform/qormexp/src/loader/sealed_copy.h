// A library file's bytes, read once into an anonymous memory file and sealed against any change,
// from the descriptor its file was found and opened by (found_file.h): the check reads that copy,
// and dlopen maps the same copy by its descriptor.
#pragma once
#include <sys/stat.h>
#include <time.h>

#include <functional>
#include <string>

namespace qv {

class ElfFile;

// Which file a copy was read from, and which state of it.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{}, changed{};

  static Identity Of(const struct stat& st) { return Identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim}; }
  bool operator==(const Identity& other) const;
};

class SealedCopy {
 public:
  SealedCopy() = default;
  SealedCopy(const SealedCopy&) = delete;
  SealedCopy& operator=(const SealedCopy&) = delete;
  ~SealedCopy();

  // What the copy is for: a load (the system loader maps it) or a reader of its sections.
  enum class Use { kLoad, kSections };

  // Copies the file open at source (which stays the caller's), whose status was opened as it was
  // opened, into a memory file named after the file's own name, fileName (the name the kernel then
  // gives it in /proc/PID/maps and /proc/PID/fd: "/memfd:libfoo.so (deleted)"). Empty when the copy
  // is made, else
  // why not; *exhausted when the machine failed rather than the file: memory or descriptors ran
  // out, or the seal stayed refused. Nothing is copied before the file's ELF header is read and
  // checked (for a load, as the check's first step: HeaderProblem), and no more is copied than
  // the program and section headers name (ElfFile::Extent): a file of a gigabyte of zeros, or a
  // gigabyte's core dump, is refused at its first bytes, and a library padded to a gigabyte copied
  // as the library. A file to load on a file system mounted noexec is refused, as the system
  // loader maps no code from one.
  //
  // The copy is one state of the file. A file is being written, and what is read of it may hold
  // bytes of two versions, when another process holds it open for writing as it is read (a read
  // lease cannot be had), or when it is not the same after the copy as before (device, inode,
  // size, modification and change times): it is read again after a pause, a few times in all
  // before it is refused as being written. Where the change time alone moved (a rename, a link, a
  // change of mode or owner moves it; so does a write whose writer set the modification time back)
  // the file is compared with the copy, and is being written only where it no longer reads the
  // same. A refusal of the header of a file that changed meanwhile is taken again likewise, unless
  // the file, its change time alone moved, gives the same refusal again.
  std::string Read(int source, const struct stat& opened, const std::string& fileName, bool* exhausted,
                   Use use = Use::kLoad);

  int fd() const { return fd_; }
  const Identity& identity() const { return identity_; }
  // The name dlopen maps the copy by (descriptor_name.h), the same each time it is asked for.
  const std::string& Name() const;
  // The copy is loaded: its descriptor stays open to the end of the process, since the system
  // loader knows the library by its name and would hand it back for another copy that came to
  // have the same descriptor.
  void Keep() { kept_ = true; }
  // The descriptor, now the caller's.
  int Release() {
    kept_ = true;
    return fd_;
  }

 private:
  std::string ReadOnce(int source, const struct stat& st, const std::string& fileName, bool* exhausted, Use use,
                       bool& written);
  static std::string HeaderRefusal(int source, Use use, ElfFile& headers, int& error);
  std::string LookAgain(int source, bool& written, bool* exhausted, const std::function<bool()>& readsTheSame);
  std::string Seal(bool* exhausted);
  bool Copy(int source, off_t size);
  bool CopyByReading(int source, off_t size);

  int fd_ = -1;
  bool kept_ = false;
  mutable std::string name_;
  Identity identity_;
};

}  // namespace qv
