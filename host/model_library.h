// The model library as the host loads it: from the bytes checked, factories found with dlsym by model name.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "qormexp/loader/checked_library.h"

class QV_ModelType;

namespace qvhost {

class ModelLibrary {
 public:
  ModelLibrary() = default;
  ModelLibrary(const ModelLibrary&) = delete;
  ModelLibrary& operator=(const ModelLibrary&) = delete;
  ~ModelLibrary();

  // False with error() set: the file or a library it needs cannot be mapped (qv::LoadableFileProblem,
  // checked before dlopen so that a damaged file is never mapped), or the loader's own reason. The
  // file is the one at path from the working directory, as dlopen of the path takes it ($ORIGIN the
  // directory the path names); the bytes read from it are the ones checked and loaded
  // (qv::LoadCheckedLibrary), and the library stays loaded to the end of the process.
  bool Open(const std::string& path);
  // Opens the library a command names, or the default one when path is empty; false with error
  // set to the library's label (Label), ": " and the loader's reason.
  bool OpenRequested(const std::string& path, std::string& error);
  // How messages name the library: "--library PATH" for the path a command gave (cut as every
  // echo of a user's text is), "the default library PATH" when it gave none.
  std::string Label() const { return LabelOf(requested_); }
  static std::string LabelOf(const std::string& requested);
  // The path last opened.
  const std::string& path() const { return path_; }
  const std::string& error() const { return error_; }
  // Whether the loader failed for want of memory (the machine's failure, not the file's).
  bool exhausted() const { return exhausted_; }
  // The address of an exported symbol, or null, whatever it is.
  void* Symbol(const char* name) const;
  // The exported data object of that name when it holds at least bytes bytes; else null, with why
  // set to the library's label and the reason.
  const void* Data(const std::string& name, std::uint64_t bytes, std::string& why) const;

  // The exported factory of a model type ("Tarvo3", "INLETMIXER", ... ignoring case), or null
  // when the name is not a model type of the library or the library's export of that name is no
  // function of its code.
  using Factory = QV_ModelType* (*)();
  Factory FactoryOf(const std::string& model) const;
  // Why FactoryOf gives null (the usage message for an unknown model, or the library exports no
  // factory of that model), or empty when it gives a factory.
  std::string FactoryProblem(const std::string& model) const;
  // Why a factory of model (named as the message should name it) gave no model: the library's
  // reason when it recorded one (an allocation failed), else that the factory returned none.
  static std::string NoModel(const std::string& model);
  // The canonical name of a model type ("TARVO3"), or empty when unknown.
  static std::string CanonicalModel(const std::string& model);
  // The usage message for a name that is not a model type of the library.
  static std::string UnknownModel(const std::string& model);

  // Where the host looks by default, as messages name it: Tarvo3.so in the build's library
  // directory beside the directory of the qvhost whose code runs (qv::TheRunningProgram: however
  // it was started, and never the working directory); empty when that cannot be known.
  static std::string DefaultPath();
  // Where the file a command means lies: the path given, or the default when none is, found from
  // its directory held from qvhost's own (qormexp/loader/held_directory.h); false with error set when
  // neither is (the default cannot be known, there is no file at its path, or the libraries qvhost
  // runs with are another tree's: the message asks for --library), and when a path is given in
  // secure-execution mode, where the user who starts qvhost chooses no code it loads. *exhausted,
  // if given, is set when memory or descriptors ran out in looking for the default.
  static bool RequestedPlace(const std::string& path, qv::LibraryPlace& place, std::string& error, bool* exhausted = nullptr);

 private:
  void* handle_ = nullptr;
  // As the file checked defines them; shared with the other holders of the same library.
  std::shared_ptr<const qv::LibraryExports> exports_;
  const qv::LibraryExports& Exports() const;
  // Loads the file at place, which path() names path.
  bool Load(const std::string& path, const qv::LibraryPlace& place);
  std::string path_;
  std::string requested_;  // the path as the command gave it; empty for the default
  std::string error_;
  bool exhausted_ = false;
};

}  // namespace qvhost
