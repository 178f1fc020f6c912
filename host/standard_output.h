// Standard output as qvhost ends it: every write checked (LineWriter), then the flush and the
// close; a failure ends the command with exit 1 and its reason.
#pragma once

namespace qvhost {

// Run first in main, before any file is opened. A standard descriptor that is closed (`>&-`) is
// held by /dev/null opened the other way, so that no file opened later takes its number and a
// write there fails (EBADF) as it would on the closed one; a file-size limit makes a write fail
// (EFBIG) instead of ending the process with SIGXFSZ.
void PrepareStandardStreams() noexcept;

// Closes standard output, whose lines are written and flushed: the reason (an errno value) when
// the close fails, else 0.
int CloseStandardOutput() noexcept;

// Ends the process as a filter whose reader has gone ends, quietly by SIGPIPE, for a write that
// failed with EPIPE because the signal was ignored or blocked when qvhost started.
[[noreturn]] void EndAsBrokenPipe() noexcept;

}  // namespace qvhost
