/*
 * Passes the command line to server_main and returns its result.
 */
#include "server/main/server_process.h"

using namespace pls;

int main(int argc, char** argv) { return server_main(argc, argv); }
