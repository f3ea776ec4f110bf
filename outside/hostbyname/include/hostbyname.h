// The set of functions a host stand-in offers by name.
//
// Every name is its own module, lib<library>_<name>.so in the folder of the
// libraries. Present means the module is loaded with RTLD_GLOBAL, so that
// dlsym(RTLD_DEFAULT, name) finds the function; absent means it is not loaded,
// and the same lookup gives null. A module exports the one host function and
// qnByNameBind(table), through which its owner hands it the function table the
// module forwards to; the module itself holds nothing else.
//
// Which names are absent is settled per process:
//   - QN_HOST_ABSENT in the environment, read when the stand-in is loaded: a
//     list of names separated by commas (or "*" for all), absent from the start;
//   - set(name, false) at run time, before the name is first looked up. The
//     dynamic loader pins every object that a lookup by name has found (it can
//     never be unloaded again), so a name once found stays: set then fails.
// A test of "function not found" paths therefore either runs as its own
// executable with QN_HOST_ABSENT set (qn_test's ENV), or takes the names away
// before anything looks them up.
#pragma once
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace qn {

class HostByName {
 public:
  // library: the owner's target name; names: the functions offered by name;
  // table: what qnByNameBind hands every module (it must outlive the set).
  HostByName(const char* library, std::vector<std::string> names, const void* table);
  HostByName(const HostByName&) = delete;
  HostByName& operator=(const HostByName&) = delete;

  // Loads every name that QN_HOST_ABSENT does not list; called once at load.
  void offerAtLoad();
  // Makes one name (or every name, for null) present or absent. Returns 0, or
  // -1 when the name is not one of the set, its module cannot be loaded, or it
  // cannot be unloaded because it has been found by name already.
  int set(const char* name, bool present);

 private:
  struct Entry {
    std::string name;
    void* handle = nullptr;
  };
  int setEntry(Entry& e, bool present);

  std::string library_;
  std::vector<Entry> entries_;
  const void* table_;
  std::mutex lock_;
};

}  // namespace qn
