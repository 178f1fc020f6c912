// The model library as the host loads it: dlopen by path, factories found with dlsym by model name.
#pragma once
#include <string>

class QV_ModelType;

namespace qvhost {

class ModelLibrary {
 public:
  ModelLibrary() = default;
  ModelLibrary(const ModelLibrary&) = delete;
  ModelLibrary& operator=(const ModelLibrary&) = delete;
  ~ModelLibrary();

  // False with error() set to the loader's own reason.
  bool Open(const std::string& path);
  const std::string& error() const { return error_; }
  // The address of an exported symbol, or null.
  void* Symbol(const char* name) const;

  // The exported factory of a model type ("Tarvo3", "INLETMIXER", ... ignoring case), or null
  // when the name is not a model type of the library.
  using Factory = QV_ModelType* (*)();
  Factory FactoryOf(const std::string& model) const;
  // The canonical name of a model type ("TARVO3"), or empty when unknown.
  static std::string CanonicalModel(const std::string& model);

  // Where the host looks by default: Tarvo3.so in the build's library directory.
  static std::string DefaultPath();

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace qvhost
