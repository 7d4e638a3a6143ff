// The one way a run ends early.  fatalError (and the pool misuse check) throw
// this; the program's run function catches it and returns its status, so a
// process can run many compilations one after another.
#pragma once

struct FatalExit {
  int status;
};
