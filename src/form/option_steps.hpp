// The two options that step through values; the option table names them,
// so they are declared apart from the command loop that defines them
// (command_loop.cpp).
#pragma once

// The two options that step through values: each moves its setting on
// (B: the four answer modes; M: the 24 function keys) and redraws it.
void next_answer_mode();
void next_fn_key();
