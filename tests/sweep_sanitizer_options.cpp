// AddressSanitizer's defaults for the programs that fail every allocation of whole jobs in turn.
//
// Such a program frees some 280 MB over a run, half a megabyte a job. By default the sanitizer
// keeps the last 256 MB of freed blocks poisoned before it reuses them, so the run streams through
// a quarter of a gigabyte of fresh pages over and over: most of its time went to page faults and
// cache misses there, and the quarantine was half its peak memory. 16 MB still keeps the blocks
// freed by the last thirty jobs poisoned, so a use after free within a job, or from one job into
// the next, is caught as before. Options given in ASAN_OPTIONS still take precedence.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
