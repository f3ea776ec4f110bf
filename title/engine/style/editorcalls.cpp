// Stand-in for the editor's message requester while the engine is linked
// without the editor's GUI: the GUI's own definition takes its place.
#include "editorcalls.h"

// Without a requester no one can agree to a question: it counts as declined,
// so nothing is replaced unasked.
__attribute__((weak)) uint32_t showMessageRequester(uint32_t, uint32_t, uint32_t) { return 0; }
