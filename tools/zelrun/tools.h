// The tools of the observed path (observer.h), made by the run from its
// options: each is an Observer of its own file.
#pragma once
#include <memory>
#include <string>

#include "tools/zelrun/observer.h"
#include "tools/zelrun/srcmap.h"

namespace zelrun {

// --trace: every instruction to standard error (trace.cpp).
std::unique_ptr<Observer> makeTracer(const SourceMap& map);

// --profile, --profile-lines, --profile-folded FILE, --profile-svg FILE
// (profile.cpp).
struct ProfileOptions {
  bool flat = false;
  bool lines = false;
  std::string folded;  // file for the folded stacks, empty for none
  std::string svg;     // file for the flame graph, empty for none
};
std::unique_ptr<Observer> makeProfiler(const SourceMap& map, const ProfileOptions& opt);

// --coverage FILE (coverage.cpp).  The existing tracefile, if any, is read
// first so that the counts of this run are added to it; false (with a
// message in error) when it is not one this program can merge.
std::unique_ptr<Observer> makeCoverage(const Vm& vm, const SourceMap& map, const std::string& file,
                                       std::string& error);

}  // namespace zelrun
