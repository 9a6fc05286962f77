// tolvex_supervisor: started by tolvex and tolvex_daemon, ends what the
// program left once the program is gone (see core/process_supervisor.h).
#include "core/process_supervisor.h"

int main(int argc, char** argv) { return tolvex::process::run_supervisor(argc, argv); }
