// The start and end of a process linked as the tool and floor_fits are
// (CFITSIO and the shared libraries it needs), with no work between, for
// bench_run's RunVsFloors:
//
//   floor_start
//
// Has CFITSIO set itself up as the first open of a file would (its drivers
// registered, the libraries under them initialised) and exits 0.  Its
// processor time is the fixed cost every run of the tool and of floor_fits
// pays besides its own work: loading, relocating and initialising the
// shared libraries, and tearing them down.
#include <fitsio.h>

int main() { return fits_init_cfitsio() == 0 ? 0 : 1; }
