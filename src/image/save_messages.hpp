// What a save tells the user: the truths a failed save can tell about
// where the file stands, and the refusals (changed, in use, gone), each
// with the file's name and the system's reason.
#pragma once

#include "image/save.hpp"

// A save that did not succeed, on standard error.
void report_save(const SaveOutcome &o);

// Where the edits did not reach the file and it is still there to take
// them: the way back is worth showing.
bool edits_not_written(SaveResult r);
