// The files of one authoring step. A step (a title set, the video manager,
// a menu with motion) writes each of its files new, beside its final name;
// while the step is open, a writer that has finished a file hands it to the
// step instead of putting it in place. The step's end puts them all in place
// together when the step succeeded, or removes them all when it failed, so
// that a failed step leaves every file of the disc as it was.
#pragma once
#include <string>
#include <utility>
#include <vector>

namespace dvdstep {

class Step {
 public:
  // Becomes the open step; a step opened while another is open joins it.
  Step();
  // Without a commit every new file of the step is removed.
  ~Step();
  Step(const Step&) = delete;
  Step& operator=(const Step&) = delete;
  // Puts the new files in place, then removes the files marked stale;
  // false when a file could not be put in place.
  bool commit();

 private:
  bool owner_;
};

// A finished, closed new file `temp` for `path`: put in place now when no
// step is open, else when the step ends well. False when it failed.
bool placeNewFile(const std::string& temp, const std::string& path);
// A file of an earlier disc that the step's files make stale: removed once
// they are in place (now when no step is open).
void removeWhenPlaced(const std::string& path);
// The name under which path's content of this step is found: its new file
// while the step holds one for it, else path.
std::string currentName(const std::string& path);

}  // namespace dvdstep
